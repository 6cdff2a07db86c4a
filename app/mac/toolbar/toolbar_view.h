#pragma once

// The 50-pt navigation toolbar of a browser window: sidebar toggle (with the layout menu), back,
// forward, reload, the omnibar box (security icon, address field, reader and bookmark buttons)
// and the controls packed from the right edge (Agent, update, new tab, split, Shield, media,
// downloads, zoom, Private). Built once per window; `layout` places it, `refresh` repaints it
// from the window's values. Every control sends its action to the window's action target with
// tag 0. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "app/mac/window/centered_badge.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/hover_button.h"
#include "app/mac/window/omnibar_field.h"
#include "core/config/enums.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/menu.h"

namespace orbitnest::mac::toolbar {

inline constexpr double kToolbarHeight = 50;
// The omnibar box never gets narrower than this; on a narrow window it runs under the packed
// controls.
inline constexpr double kMinOmnibarWidth = 160;

// The downloads pill: the newest download that runs or has finished.
struct DownloadPill {
  std::string label;
  std::string tooltip;
  bool in_progress = false;
  bool operator==(const DownloadPill&) const = default;
};

// The update pill from the updater's state; `ready` only when an update waits to be installed.
struct UpdatePill {
  std::string title;
  std::string tooltip;
  bool ready = false;
  bool operator==(const UpdatePill&) const = default;
};

// The values a refresh shows, gathered by the window from its state and its active tab.
struct ToolbarInputs {
  // The active tab's address, empty on the new-tab page.
  std::string_view omnibar_text;
  // The active tab's address ("ob://newtab" without a tab).
  std::string_view url;
  bool show_full_url = true;
  bool omnibar_editing = false;
  config::SearchEngine search_engine = config::SearchEngine::Google;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool loading = false;
  std::uint8_t load_progress = 0;
  bool shield_enabled = true;
  bool site_whitelisted = false;
  std::uint64_t blocked_count = 0;
  bool agent_drawer_open = false;
  bool ai_enabled = true;
  bool bookmarked = false;
  bool trackable = false;
  std::uint16_t zoom_percent = 100;
  bool media_active = false;
  std::optional<DownloadPill> download_pill;
  bool split_open = false;
  bool is_private = false;
  std::optional<UpdatePill> update_pill;
  config::SidebarPosition sidebar_position = config::SidebarPosition::Left;
};

// What the omnibar field shows while the user is not editing it: the site alone when full
// addresses are off and the address has a host, else the whole address.
std::string omnibar_display_text(const ToolbarInputs& inputs);
// "Search {engine} or enter URL (Cmd+L)", the shortcut in the desktop's keys.
std::string omnibar_placeholder(config::SearchEngine engine);

class ToolbarView {
 public:
  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<appkit::NSView> divider;
  appkit::Ref<appkit::NSView> loading_bar;
  appkit::Ref<window::ObHoverButton> sidebar_button;
  appkit::Ref<window::ObHoverButton> back_button;
  appkit::Ref<window::ObHoverButton> forward_button;
  appkit::Ref<window::ObHoverButton> reload_button;
  appkit::Ref<window::ObFlippedView> omnibar_box;
  appkit::Ref<window::ObHoverButton> site_info_button;
  appkit::Ref<window::ObOmnibarField> omnibar_field;
  appkit::Ref<window::ObHoverButton> reader_button;
  appkit::Ref<window::ObHoverButton> bookmark_button;
  appkit::Ref<window::ObFlippedView> private_badge;
  appkit::Ref<appkit::NSTextField> private_label;
  appkit::Ref<window::ObHoverButton> zoom_button;
  appkit::Ref<window::ObHoverButton> media_button;
  appkit::Ref<window::ObHoverButton> downloads_button;
  appkit::Ref<appkit::NSImageView> downloads_icon;
  appkit::Ref<appkit::NSTextField> downloads_label;
  appkit::Ref<window::ObHoverButton> shield_button;
  appkit::Ref<appkit::NSImageView> shield_icon;
  appkit::Ref<appkit::NSTextField> shield_label;
  appkit::Ref<window::ObHoverButton> split_button;
  appkit::Ref<window::ObHoverButton> new_tab_button;
  appkit::Ref<window::ObHoverButton> update_button;
  appkit::Ref<window::ObPassThroughView> update_content;
  appkit::Ref<appkit::NSImageView> update_icon;
  appkit::Ref<appkit::NSTextField> update_label;
  appkit::Ref<window::ObHoverButton> agent_button;
  appkit::Ref<appkit::NSMenu> layout_menu;
  double update_pill_width = 124;
  bool sidebar_visible = false;
  config::SidebarPosition sidebar_position = config::SidebarPosition::Top;

  // Which of the optional controls the last refresh asked for; the layout shows exactly these
  // (the new-tab button besides, outside the top layout).
  bool wants_zoom = false;
  bool wants_media = false;
  bool wants_downloads = false;
  bool wants_private = false;
  bool wants_update = false;

  ToolbarView(const appkit::Ref<appkit::NSObject>& target,
                            const appkit::Ref<appkit::NSObject>& omnibar_delegate,
                            const theme::Palette& palette);
  void layout(bool sidebar_visible, config::SidebarPosition position, double x, double y,
              double width);
  void refresh(const theme::Palette& palette, const ToolbarInputs& inputs);
  // Touches only the loading bar: called on every load-progress event of the active tab.
  void update_loading_progress(const theme::Palette& palette, bool loading, std::uint8_t progress);
  // Whether a point in window coordinates lies on the omnibar's text area (the box less its
  // three buttons), so a first click there focuses the omnibar.
  bool hit_test_omnibar_text_area(appkit::NSPoint window_point) const;
  // The omnibar box in the coordinates of the toolbar's superview, y at the box's bottom edge:
  // where the suggestion list hangs.
  appkit::NSRect suggestions_anchor() const;
};

}  // namespace orbitnest::mac::toolbar
