#pragma once

// The state of one browser window: its model, its copies of the settings and stores, the engine
// browsers of its tabs, the transient interface state and every view, child window and delegate
// that makes up the window. Built only by window creation, held in the window registry and taken
// for one change at a time. The views are held through pointers to their records so that this
// header stays light; their headers are included where they are used.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/mac/mod/exclusive_cell.h"
#include "app/mac/mod/tab_agent_state.h"
#include "app/mac/mod/window_id.h"
#include "core/agent/agent_mode.h"
#include "core/cdp/site_storage.h"
#include "core/commands/palette.h"
#include "core/config/app_config.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/omnibar_suggestions.h"
#include "core/state/browser_store.h"
#include "core/workflows/workflow_store.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::adblock {
class AdBlocker;
}
namespace orbitnest::appkit {
class NSView;
class NSWindow;
}  // namespace orbitnest::appkit
namespace orbitnest::cef {
class Browser;
class DownloadItemCallback;
class RequestContext;
}  // namespace orbitnest::cef
namespace orbitnest::mac::window {
class ObFlippedView;
class ObSplitDividerView;
}  // namespace orbitnest::mac::window
namespace orbitnest::mac::top_tab_bar {
class TopTabBarView;
}
namespace orbitnest::mac::sidebar {
class SidebarView;
struct DownloadListItem;
}  // namespace orbitnest::mac::sidebar
namespace orbitnest::mac::toolbar {
class ToolbarView;
class BookmarksBarView;
}  // namespace orbitnest::mac::toolbar
namespace orbitnest::mac::overlays {
class FindBarView;
class PeekOverlayView;
class SwipeIndicatorView;
class HoverStatusBarView;
class StatusToastView;
class OmnibarSuggestionsView;
class FullScreenNoticeView;
}  // namespace orbitnest::mac::overlays
namespace orbitnest::mac::command_palette {
class CommandPaletteView;
}
namespace orbitnest::mac::agent_drawer {
class AgentDrawerView;
}
namespace orbitnest::mac::settings_panel {
class BrowserSettingsView;
}

namespace orbitnest::mac {

class ObActionTarget;
class ObWindowDelegate;
class ObOmniBarDelegate;
class ObFindFieldDelegate;
class ObLibraryFilterDelegate;
class ObCommandPaletteDelegate;
class ObCommandPaletteWindowDelegate;
class ObSettingsWindowDelegate;

// One row of a window's download list.
struct DownloadState {
  std::string name;
  std::string path;
  std::uint32_t id = 0;
  // As the engine reports it; -1 when unknown.
  std::int32_t percent = -1;
  bool complete = false;
  bool canceled = false;
  bool in_progress = false;
  // The user paused it.
  bool paused = false;
  // It ended without the file; nothing the engine reports later changes that.
  bool failed = false;
  bool operator==(const DownloadState&) const = default;
};

// The sidebar's inline space editor: creating a space (id 0) or renaming one.
struct SpaceEditorState {
  enum class Mode : std::uint8_t { Create = 1, Rename = 2 };
  Mode mode = Mode::Create;
  std::uint64_t space_id = 0;
  bool operator==(const SpaceEditorState&) const = default;
};

struct BrowserUi {
  BrowserUi();
  ~BrowserUi();
  BrowserUi(const BrowserUi&) = delete;
  BrowserUi& operator=(const BrowserUi&) = delete;

  // ---- Fields that own resources, released in this order.
  // The window's own in-memory request context; a private window's only.
  std::shared_ptr<cef::RequestContext> private_request_context;
  // Spaces, tabs, groups, split view and switches of this window.
  state::BrowserStore store;
  // This window's copies of the settings and stores.
  config::AppConfig config;
  persistence::HistoryStore history;
  persistence::BookmarkStore bookmarks;
  workflows::WorkflowStore workflows;
  // The process-wide shield (or one of the window's own when none was shared).
  std::shared_ptr<adblock::AdBlocker> adblocker;
  // The live engine browser of each tab.
  std::map<std::uint64_t, std::shared_ptr<cef::Browser>> tab_browsers;
  // Tabs whose engine browser was asked for and does not exist yet.
  std::set<std::uint64_t> pending_browser_tabs;
  // The latest address asked of a tab while its browser was still being created; the browser
  // loads it when it arrives.
  std::map<std::uint64_t, std::string> pending_navigations;
  // Tabs whose page the user asked to close; the page may still ask before it unloads.
  std::set<std::uint64_t> user_closing_tabs;
  // Spaces being deleted: each goes once the pages asked to close have closed, and stays when
  // one of them chooses to stay.
  std::set<std::uint64_t> deleting_spaces;
  // Tabs showing the error page of a failed load: the failed address and the error page's own.
  struct FailedLoad {
    std::string failed_url;
    std::string error_page_url;
  };
  std::map<std::uint64_t, FailedLoad> failed_loads;
  // The page each tab's record shows: the engine's number of the document whose address it
  // holds, that address, and whether the record's title is that document's own (rather than a
  // stand-in until the page tells it). Reports about any other document leave the record alone.
  struct ShownDocument {
    std::uint64_t navigation = 0;
    std::string url;
    bool titled = false;
  };
  std::map<std::uint64_t, ShownDocument> shown_documents;
  // Every live engine browser of the window, by the engine's own identifier.
  std::map<std::int32_t, std::shared_ptr<cef::Browser>> browsers_by_engine_id;
  std::vector<persistence::OmnibarSuggestion> omnibar_suggestions;
  std::string find_query;
  std::string peek_url;
  // The browser of the peek overlay, which answers to the peek tab id.
  std::shared_ptr<cef::Browser> peek_browser;
  std::vector<commands::PaletteItem> palette_items;
  // Oldest first.
  std::vector<DownloadState> downloads;
  // Cancel, pause and resume of the downloads in progress.
  std::map<std::uint32_t, std::shared_ptr<cef::DownloadItemCallback>> download_callbacks;
  std::set<std::uint32_t> paused_downloads;
  // A private window's lasting permission answers, by site key; never stored or shared.
  std::map<std::string, privacy::SitePermissionRule> private_site_permissions;
  std::string library_filter;
  // Closed: none; adding: ""; editing: the bookmark's URL.
  std::optional<std::string> bookmark_editor_url;
  std::optional<std::string> agent_notice;
  // The settings window's message line.
  std::optional<std::string> settings_status;
  std::optional<cdp::SiteStorageSnapshot> site_storage;
  // The link under the pointer, and the tab whose page reported it: the address is that tab's,
  // and goes once another tab shows in its place.
  std::string hover_url;
  std::uint64_t hover_tab_id = 0;
  std::optional<std::string> status_toast;
  std::map<std::uint64_t, TabAgentState> tab_agents;
  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<window::ObFlippedView> root_view;
  std::unique_ptr<top_tab_bar::TopTabBarView> top_tab_bar;
  std::unique_ptr<sidebar::SidebarView> sidebar;
  std::unique_ptr<toolbar::ToolbarView> toolbar;
  std::unique_ptr<toolbar::BookmarksBarView> bookmarks_bar;
  // Parent of every engine browser view.
  appkit::Ref<appkit::NSView> web_container;
  appkit::Ref<window::ObSplitDividerView> split_divider;
  std::unique_ptr<agent_drawer::AgentDrawerView> agent_drawer;
  std::unique_ptr<overlays::FindBarView> find_bar;
  std::unique_ptr<overlays::PeekOverlayView> peek_overlay;
  std::unique_ptr<overlays::SwipeIndicatorView> swipe_indicator;
  std::unique_ptr<overlays::HoverStatusBarView> hover_status;
  std::unique_ptr<overlays::StatusToastView> toast;
  // Made the first time a page of the window goes full screen.
  std::unique_ptr<overlays::FullScreenNoticeView> full_screen_notice;
  std::unique_ptr<overlays::OmnibarSuggestionsView> suggestions_view;
  std::unique_ptr<command_palette::CommandPaletteView> command_palette;
  std::unique_ptr<settings_panel::BrowserSettingsView> settings_view;
  appkit::Ref<ObActionTarget> action_target;
  appkit::Ref<ObWindowDelegate> window_delegate;
  appkit::Ref<ObOmniBarDelegate> omnibar_delegate;
  appkit::Ref<ObFindFieldDelegate> find_field_delegate;
  appkit::Ref<ObLibraryFilterDelegate> library_filter_delegate;
  appkit::Ref<ObCommandPaletteDelegate> command_palette_delegate;
  appkit::Ref<ObCommandPaletteWindowDelegate> command_palette_window_delegate;
  appkit::Ref<ObSettingsWindowDelegate> settings_window_delegate;

  // ---- Plain values.
  WindowId window_id = 0;
  // Saves nothing and has its own request context.
  bool is_private = false;
  // Being closed: the window takes no further work.
  bool closing = false;
  std::uint16_t cdp_port = 0;
  std::optional<std::size_t> selected_suggestion;
  std::optional<std::size_t> selected_palette_item;
  std::optional<SpaceEditorState> space_editor;
  // The user types in the omnibar; the suggestions show while this is set and rows exist.
  bool omnibar_editing = false;
  bool find_bar_open = false;
  bool peek_open = false;
  // The page asked for full screen: all chrome is hidden.
  bool page_fullscreen = false;
  // The tab whose page asked for full screen; it gets the whole page area, even in split view.
  std::optional<std::uint64_t> page_fullscreen_tab;
  // How many times the full-screen notice was shown: a showing's timer hides only its own.
  std::uint64_t full_screen_notices = 0;
  bool agent_settings_open = false;
  bool site_data_loading = false;
  agent::AgentMode agent_mode = agent::AgentMode::Act;
  config::ProviderKind selected_provider = config::ProviderKind::Ollama;
  // 0 tabs, 1 bookmarks, 2 history, 3 downloads, 4 reading list, 5 archived tabs.
  std::uint8_t sidebar_section = 0;
  std::uint8_t settings_category = 0;
  // History, cookies, cache, downloads.
  std::array<bool, 4> clear_data_flags{true, true, false, false};
  std::uint64_t find_match_count = 0;
  std::uint64_t find_active_ordinal = 0;
  std::uint64_t last_monitor_poll_ms = 0;
  std::uint64_t last_idle_sweep_ms = 0;
  // Time of showing + 2,200 ms, saturating.
  std::uint64_t toast_deadline_ms = 0;

  // Whether the tab belongs to this window: in its model, waiting for its engine browser, or
  // shown by one; the peek id while the peek overlay is open or has a browser.
  bool owns_tab(std::uint64_t tab_id) const;

  // Redraws the whole chrome from the state.
  void refresh_all();
  // Recomputes every frame from the content size, shows or hides chrome, then shows the right
  // engine views.
  void relayout();
  // Shows the active tab's engine view (and its split partner) and hides the others.
  void sync_browser_views();
  // The page area in the content view's flipped coordinates.
  appkit::NSRect web_viewport_rect() const;
  // Whether a point in the window's coordinates (an event's location) lies on the page area.
  bool page_is_under(appkit::NSPoint location_in_window) const;
  // Writes the window's tabs to the session file; a private window writes nothing.
  void save_session_snapshot() const;

  // The active space's split tab when it is set and differs from the active tab.
  std::optional<std::uint64_t> split_partner() const;
  // Forgets the link address of a tab that no longer shows (another tab was chosen or opened).
  void drop_hover_of_hidden_tab();
  // Tabs whose agent runs or waits for an approval.
  std::set<std::uint64_t> busy_agent_tabs() const;
  // The download rows of the sidebar, newest first.
  std::vector<sidebar::DownloadListItem> download_list_items() const;
};

// How the registry and every caller hold a window: shared, and taken for one change at a time.
using BrowserUiCell = ExclusiveCell<BrowserUi>;
using BrowserUiHandle = std::shared_ptr<BrowserUiCell>;

// The window title: "orbitnest" (with " [Private]" for a private window), after the active
// tab's title and " | " when it has one.
std::string window_title(std::string_view tab_title, bool is_private);

}  // namespace orbitnest::mac
