#pragma once

// The find bar: a small panel at the top right of the page area with the query field, the match
// counter and previous, next and close buttons. Built once per window; shown and hidden by the
// window's layout, repainted by its refresh and by each find result. Main thread only.

#include <cstdint>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "app/mac/window/hover_button.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

class FindBarView {
 public:
  // Takes the keyboard, so the field can be typed into.
  appkit::Ref<window::ObFloatingWindow> window;
  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<window::ObFlippedView> field_box;
  appkit::Ref<appkit::NSTextField> field;
  appkit::Ref<appkit::NSTextField> counter;
  appkit::Ref<window::ObHoverButton> prev_button;
  appkit::Ref<window::ObHoverButton> next_button;
  appkit::Ref<window::ObHoverButton> close_button;

  // Return in the field and the buttons go to `target`; the field's typing to `field_delegate`.
  FindBarView(const appkit::Ref<appkit::NSObject>& target,
                            const appkit::Ref<appkit::NSObject>& field_delegate,
                            const theme::Palette& palette);
  // Sizes the bar for the page area (x, y, width in content-view coordinates) and shows it at
  // the area's top right; detaches it when not visible. Showing never makes it key.
  void attach_and_position(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                           bool visible, theme::ThemeMode mode, double x, double y, double width);
  // Colours and the counter: empty without a query, "current / total", or a danger "0 / 0".
  void refresh(const theme::Palette& palette, uint64_t current, uint64_t total, bool has_query);
};

}  // namespace orbitnest::mac::overlays
