#pragma once

// The 40-pt strip of the top layout: the space switcher, one button per tab of the active space,
// new tab, layout and settings. Built once per window, laid out by the window's relayout and
// rebuilt from the model by its refresh; it never changes the model. Main thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "app/mac/theme/theme.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/view.h"

namespace orbitnest::state {
struct Space;
struct TabMeta;
}  // namespace orbitnest::state

namespace orbitnest::mac {
class ObActionTarget;
}

namespace orbitnest::mac::top_tab_bar {

// What the bar shows, gathered by the window's refresh.
struct TopTabBarInputs {
  std::span<const state::Space> spaces;
  std::uint64_t active_space_id = 0;
  // The active space's tabs in tab order.
  std::span<const state::TabMeta* const> tabs;
  std::optional<std::uint64_t> active_tab_id;
  // Only when the active space shows a split-pane tab other than its active tab.
  std::optional<std::uint64_t> split_partner;
  // Tabs whose agent runs or waits for an approval.
  const std::set<std::uint64_t>* busy_tabs = nullptr;
};

class TopTabBarView {
 public:
  // The bar, hidden.
  TopTabBarView(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette);

  void layout(bool visible, double content_width);
  void refresh(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
               const TopTabBarInputs& inputs);

  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSView> bottom_divider;
  appkit::Ref<appkit::NSScrollView> tab_scroll;
  appkit::Ref<appkit::NSView> tab_strip;
  // Total width of the tab buttons at the last refresh.
  double tabs_width = 0;
  double space_button_width = 104;
};

// The title a tab button shows.
std::string tab_display_title(const state::TabMeta& tab);
// Adds the tab's icon (or its spinner while it loads) to `content` at x.
void add_tab_favicon_or_spinner(appkit::NSView& content, const state::TabMeta& tab, bool active,
                                const theme::Palette& palette, double x);

}  // namespace orbitnest::mac::top_tab_bar
