#pragma once

// The sidebar of a browser window: space header, section buttons, the library filter, the tab
// list or a library list, the editors and the footer. Built once per window, laid out by the
// window's relayout and repainted from the model by its refresh; it never changes the model.
// Main thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "core/config/enums.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/view.h"

namespace orbitnest::state {
struct Space;
struct TabMeta;
}  // namespace orbitnest::state
namespace orbitnest::persistence {
struct ArchivedTabEntry;
struct BookmarkEntry;
struct HistoryEntry;
}  // namespace orbitnest::persistence
namespace orbitnest::reading_list {
struct ReadingListEntry;
}

namespace orbitnest::mac {
class ObActionTarget;
class ObLibraryFilterDelegate;
}  // namespace orbitnest::mac

namespace orbitnest::mac::sidebar {

// One row of the downloads section, newest first.
struct DownloadListItem {
  std::string name;
  std::string status;
  std::uint32_t id = 0;
  bool in_progress = false;
  bool paused = false;
  bool operator==(const DownloadListItem&) const = default;
};

// Everything the sidebar shows, in the order the refresh reads it; all read-only.
struct SidebarRefreshInputs {
  theme::ThemeMode theme_mode = theme::ThemeMode::Dark;
  // 0 tabs, 1 bookmarks, 2 history, 3 downloads, 4 reading list, 5 archived tabs.
  std::uint8_t section = 0;
  std::string_view filter;
  std::span<const state::Space> spaces;
  std::uint64_t active_space_id = 0;
  std::span<const state::TabMeta* const> tabs;
  std::optional<std::uint64_t> active_tab_id;
  const std::set<std::uint64_t>* agent_tabs = nullptr;
  std::span<const persistence::BookmarkEntry> bookmarks;
  bool bookmarks_bar_open = false;
  std::span<const persistence::HistoryEntry> history;
  std::span<const DownloadListItem> downloads;
  std::span<const reading_list::ReadingListEntry> reading_list;
  std::span<const persistence::ArchivedTabEntry> archived;
  bool shield_enabled = true;
  std::uint64_t total_blocked = 0;
  bool ai_enabled = true;
  std::optional<std::uint64_t> split_partner;
  bool is_private = false;
};

class SidebarView {
 public:
  SidebarView(const appkit::Ref<ObActionTarget>& target,
              const appkit::Ref<ObLibraryFilterDelegate>& filter_delegate,
              const theme::Palette& palette);

  void layout(bool visible, config::SidebarPosition position, appkit::NSRect frame);
  void refresh(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
               const SidebarRefreshInputs& inputs);
  void set_space_editor_visible(bool visible, std::optional<std::string_view> prefill);
  void set_bookmark_editor_visible(bool visible, std::optional<std::string_view> title,
                                   std::optional<std::string_view> url,
                                   std::optional<std::string_view> folder);
  // Sizes the list to the visible list area and puts the empty-state card into it.
  void render_library_empty_card(const theme::Palette& palette, std::string_view message);

  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSTextField> filter_field;
  appkit::Ref<appkit::NSScrollView> list_scroll;
  appkit::Ref<appkit::NSView> list_view;
  bool visible = false;
  config::SidebarPosition position = config::SidebarPosition::Left;
};

}  // namespace orbitnest::mac::sidebar
