#pragma once

// The sidebar of a browser window: header with the title and the layout button, the space
// switcher and its inline name editor, six section buttons, the New Tab row (a filter row in the
// library sections), the inline bookmark editor, the scrolling list of the selected section and
// the footer with the shield, theme, AI and settings buttons. Built once per window; `layout`
// places it, `refresh` repaints it from the window's state. Its controls only send actions to
// the window's action target. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/hover_button.h"
#include "core/config/enums.h"
#include "core/state/browser_store.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/scroll_view.h"

namespace orbitnest::persistence {
struct ArchivedTabEntry;
struct BookmarkEntry;
struct HistoryEntry;
}  // namespace orbitnest::persistence
namespace orbitnest::reading_list {
struct ReadingListEntry;
}

namespace orbitnest::mac::sidebar {

using config::SidebarPosition;

inline constexpr std::size_t kSectionCount = 6;
// The sidebar width a window may configure; the window layout and every re-lay of the sidebar
// hold it to this range.
inline constexpr double kMinSidebarWidth = 190;
inline constexpr double kMaxSidebarWidth = 320;
inline constexpr double kMinSidebarHeight = 160;
// Height of the top tab bar, which the sidebar sits under in the top layout.
inline constexpr double kTopBarHeight = 40;

// The configured sidebar width held to 190..320.
double clamp_sidebar_width(double width);
// Where the window puts its sidebar in a content area of that size.
appkit::NSRect sidebar_frame(SidebarPosition position, double configured_width,
                             appkit::NSSize content_size);

// One row of the downloads section, newest first.
struct DownloadListItem {
  std::string name;
  std::string status;
  std::uint32_t id = 0;
  bool in_progress = false;
  bool paused = false;
  bool operator==(const DownloadListItem&) const = default;
};

// Everything the sidebar shows, gathered by the window refresh; all read-only.
struct SidebarRefreshInputs {
  config::ThemeMode theme_mode = config::ThemeMode::Dark;
  // 0 tabs, 1 bookmarks, 2 history, 3 downloads, 4 reading list, 5 archived tabs.
  std::uint8_t section = 0;
  std::string_view filter;
  std::span<const state::Space> spaces;
  std::uint64_t active_space_id = 0;
  // The active space's tabs in display order.
  std::span<const state::TabMeta* const> tabs;
  std::optional<std::uint64_t> active_tab_id;
  // Tabs whose agent is running or waiting for an approval.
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
  // The active space's split tab when it is not the active tab.
  std::optional<std::uint64_t> split_partner;
  bool is_private = false;
};

struct TabListModel;

class SidebarView {
 public:
  // The tree with the frames of a 240 × 800 sidebar, editors and filter row hidden. `target` is
  // the window's action target, `filter_delegate` its library filter delegate.
  SidebarView(const appkit::Ref<appkit::NSObject>& target,
              const appkit::Ref<appkit::NSObject>& filter_delegate, const theme::Palette& palette);

  // Places every view for a sidebar in `frame`; a closed sidebar only gets zero width.
  void layout(bool visible, SidebarPosition position, appkit::NSRect frame);
  // Shows or hides an inline editor, fills in the given texts and re-lays the sidebar in the
  // frame the window last gave it. The keyboard focus is the caller's.
  void set_space_editor_visible(bool visible, std::optional<std::string_view> prefill);
  void set_bookmark_editor_visible(bool visible, std::optional<std::string_view> title,
                                   std::optional<std::string_view> url,
                                   std::optional<std::string_view> folder);
  // Repaints everything from the window's state and rebuilds the list of the selected section.
  void refresh(const appkit::Ref<appkit::NSObject>& target, const theme::Palette& palette,
               const SidebarRefreshInputs& content);
  // Sizes the list to the visible area and shows a card with the message in it.
  void render_library_empty_card(const theme::Palette& palette, std::string_view message);

  // A small symbol button at the right of a library row, a sibling of the row's own button.
  struct RowButton {
    std::string_view symbol;
    appkit::Selector action;
    std::int64_t tag = 0;
    std::string_view tooltip;
  };
  // One 44-pt row of a library list, with its symbol, title and subtitle.
  struct LibraryRow {
    std::string_view symbol;
    std::uint32_t tint = 0;
    std::string_view title;
    std::string_view subtitle;
    double width = 0;
    double y = 0;
    std::string_view tooltip;
    appkit::Selector action;
    std::int64_t tag = 0;
    std::optional<RowButton> secondary;
    // The "xmark" button; its symbol is fixed.
    std::optional<RowButton> remove;
  };
  // The row view, for the caller to add to `list_view`. The row acts on mouse-down.
  static appkit::Ref<appkit::NSView> build_library_row(const appkit::Ref<appkit::NSObject>& target,
                                                       const theme::Palette& palette,
                                                       const LibraryRow& row);

  std::array<appkit::Ref<window::ObHoverButton>, kSectionCount> section_buttons;
  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<appkit::NSView> edge_divider;
  appkit::Ref<appkit::NSTextField> title_label;
  appkit::Ref<window::ObHoverButton> layout_button;
  appkit::Ref<window::ObHoverButton> space_button;
  appkit::Ref<appkit::NSImageView> space_icon;
  appkit::Ref<appkit::NSTextField> space_name_label;
  appkit::Ref<appkit::NSTextField> space_count_label;
  appkit::Ref<appkit::NSImageView> space_chevron;
  appkit::Ref<window::ObFlippedView> space_editor;
  appkit::Ref<appkit::NSTextField> space_editor_field;
  appkit::Ref<window::ObHoverButton> space_editor_ok;
  appkit::Ref<window::ObHoverButton> space_editor_cancel;
  appkit::Ref<window::ObFlippedView> section_bar;
  appkit::Ref<window::ObHoverButton> new_tab_button;
  appkit::Ref<appkit::NSImageView> new_tab_icon;
  appkit::Ref<appkit::NSTextField> new_tab_label;
  appkit::Ref<appkit::NSTextField> new_tab_shortcut_label;
  appkit::Ref<window::ObFlippedView> filter_row;
  appkit::Ref<window::ObFlippedView> filter_box;
  appkit::Ref<appkit::NSTextField> filter_field;
  appkit::Ref<window::ObHoverButton> add_bookmark_button;
  appkit::Ref<window::ObHoverButton> section_action_button;
  appkit::Ref<window::ObFlippedView> bookmark_editor;
  appkit::Ref<appkit::NSTextField> bookmark_title_field;
  appkit::Ref<appkit::NSTextField> bookmark_url_field;
  appkit::Ref<appkit::NSTextField> bookmark_folder_field;
  appkit::Ref<window::ObHoverButton> bookmark_editor_ok;
  appkit::Ref<window::ObHoverButton> bookmark_editor_cancel;
  appkit::Ref<appkit::NSScrollView> list_scroll;
  appkit::Ref<window::ObFlippedView> list_view;
  appkit::Ref<appkit::NSView> footer_divider;
  appkit::Ref<window::ObHoverButton> shield_button;
  appkit::Ref<appkit::NSImageView> shield_icon;
  appkit::Ref<appkit::NSTextField> shield_label;
  appkit::Ref<appkit::NSTextField> shield_count_label;
  appkit::Ref<window::ObHoverButton> theme_button;
  appkit::Ref<appkit::NSImageView> theme_icon;
  appkit::Ref<appkit::NSTextField> theme_label;
  appkit::Ref<window::ObHoverButton> ai_button;
  appkit::Ref<appkit::NSView> ai_dot;
  appkit::Ref<appkit::NSTextField> ai_label;
  appkit::Ref<window::ObHoverButton> settings_button;
  // The position of the last layout; top after construction.
  SidebarPosition position = SidebarPosition::Top;
  // The frame of the last layout, which the editors and the refresh re-lay the sidebar in.
  appkit::NSRect frame{0, 0, 240, 800};

 private:
  // Lays the sidebar out again in the last frame, shown or closed as it is.
  void relayout_in_place();
  // Makes `list_view` in the list's place, a view that builds the tab rows it shows as they
  // come into view.
  void make_list_view(appkit::NSRect frame);
  // Fills `list_view` with the active space's tab rows and group headers.
  void build_tab_list(const appkit::Ref<appkit::NSObject>& target, const theme::Palette& palette,
                      const SidebarRefreshInputs& content);
  // Fills `list_view` with the rows of the selected library section that match the filter.
  void build_library_list(const appkit::Ref<appkit::NSObject>& target,
                          const theme::Palette& palette, const SidebarRefreshInputs& content);

  std::shared_ptr<TabListModel> tab_list_;
};

}  // namespace orbitnest::mac::sidebar
