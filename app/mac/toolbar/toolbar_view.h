#pragma once

// The 50-pt navigation toolbar of a browser window: sidebar toggle, back, forward, reload, the
// omnibar box and the pills packed from the right edge. Built once per window, laid out by the
// window's relayout and repainted by its refresh; every control sends to the window's action
// target. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "core/config/enums.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac {
class ObActionTarget;
class ObOmniBarDelegate;
}  // namespace orbitnest::mac

namespace orbitnest::mac::toolbar {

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

// What the toolbar shows, gathered by the window's refresh from its state and its active tab.
struct ToolbarInputs {
  // The active tab's URL, empty for the new-tab page.
  std::string_view omnibar_text;
  // "ob://newtab" without an active tab.
  std::string_view url;
  bool show_full_url = true;
  bool omnibar_editing = false;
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

class ToolbarView {
 public:
  ToolbarView(const appkit::Ref<ObActionTarget>& target,
              const appkit::Ref<ObOmniBarDelegate>& omnibar_delegate,
              const theme::Palette& palette);

  void layout(bool sidebar_visible, config::SidebarPosition sidebar_position, double x, double y,
              double width);
  void refresh(const theme::Palette& palette, const ToolbarInputs& inputs);
  void update_loading_progress(const theme::Palette& palette, bool loading, std::uint8_t progress);
  // `point` in window coordinates.
  bool hit_test_omnibar_text_area(appkit::NSPoint point) const;

  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSView> divider;
  appkit::Ref<appkit::NSView> loading_bar;
  appkit::Ref<appkit::NSView> omnibar_box;
  appkit::Ref<appkit::NSTextField> omnibar_field;
  double update_pill_width = 124;
  bool sidebar_visible = false;
  config::SidebarPosition sidebar_position = config::SidebarPosition::Top;
};

}  // namespace orbitnest::mac::toolbar
