#pragma once

// The top tab bar of the top layout: a 40-pt bar with the space switcher, a horizontally
// scrolling strip of the active space's tabs (pinned tabs as icons, the others with titles and
// close buttons), a new-tab button after the last tab, and the layout and settings buttons at
// the right. A drag on its empty parts moves the window. Built once per window, hidden in the
// sidebar layouts; `refresh` rebuilds the tab buttons. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "app/mac/theme/theme.h"
#include "app/mac/top_tab_bar/tab_display.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/hover_button.h"
#include "core/state/browser_store.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/scroll_view.h"

namespace orbitnest::mac::top_tab_bar {

inline constexpr double kBarHeight = 40;

// What the bar shows, gathered by the window refresh.
struct TopTabBarInputs {
  std::span<const state::Space> spaces;
  std::uint64_t active_space_id = 0;
  // The active space's tabs in tab order.
  std::span<const state::TabMeta* const> tabs;
  std::optional<std::uint64_t> active_tab_id;
  // The active space's split tab when it differs from the active tab.
  std::optional<std::uint64_t> split_partner;
  // Tabs whose agent is running or waiting for an approval.
  const std::set<std::uint64_t>* busy_tabs = nullptr;
};

struct TabStripModel;

class TopTabBarView {
 public:
  // The bar for a 1380-pt window, hidden. `target` is the window's action target.
  TopTabBarView(const appkit::Ref<appkit::NSObject>& target, const theme::Palette& palette);

  // Places the views for a window `width` wide; a hidden bar has height 0.
  void layout(bool visible, double width);
  // Repaints the fixed views, rebuilds every tab button and lays the bar out.
  void refresh(const appkit::Ref<appkit::NSObject>& target, const theme::Palette& palette,
               const TopTabBarInputs& content);

  appkit::Ref<window::ObDraggableFlippedView> root;
  appkit::Ref<appkit::NSView> bottom_divider;
  appkit::Ref<window::ObHoverButton> space_button;
  appkit::Ref<appkit::NSImageView> space_icon;
  appkit::Ref<appkit::NSTextField> space_name_label;
  appkit::Ref<appkit::NSImageView> space_chevron;
  appkit::Ref<appkit::NSView> space_divider;
  appkit::Ref<appkit::NSScrollView> tab_scroll;
  appkit::Ref<window::ObDraggableFlippedView> tab_strip;
  appkit::Ref<window::ObHoverButton> new_tab_button;
  appkit::Ref<window::ObHoverButton> layout_button;
  appkit::Ref<window::ObHoverButton> settings_button;
  // Total width of the tab buttons at the last refresh.
  double tabs_width = 0;
  // Width of the space button computed by the last refresh.
  double space_button_width = 104;

 private:
  // Keeps the strip's scroll offset within its content, so no tab is scrolled out of reach.
  void clamp_scroll_offset();
  // Scrolls the strip the least that shows the active tab whole, once each time another tab
  // becomes active or the strip or its tabs change width (the window resized); otherwise the
  // strip stays where the person scrolled it.
  void reveal_active_tab();

  // The widths the tabs were laid out in: the strip's shown width and one tab's.
  struct StripFit {
    double shown_width = -1;
    double tab_width = -1;
    bool operator==(const StripFit&) const = default;
  };

  // The active tab last scrolled into view, and the widths it was shown in.
  std::optional<std::uint64_t> revealed_tab_;
  StripFit revealed_fit_;

  std::shared_ptr<TabStripModel> strip_;
};

}  // namespace orbitnest::mac::top_tab_bar
