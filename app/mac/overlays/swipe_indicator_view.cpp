#include "app/mac/overlays/swipe_indicator_view.h"

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

SwipeIndicatorView::SwipeIndicatorView(const theme::Palette& palette) {
  window = window::ObFloatingWindow::create({0, 0, 56, 56}, false);
  root = window::ObFlippedView::create({0, 0, 56, 56});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, theme::Border{palette.border}, 28);
  window->set_content_view(root);
}

void SwipeIndicatorView::show(NSWindow& browser_window, const NSView& content_view, bool back,
                              const theme::Palette& /*palette*/, theme::ThemeMode theme_mode,
                              NSRect viewport, double /*progress*/) {
  const double x = back ? viewport.x + 16 : viewport.x + viewport.width - 72;
  place_panel(browser_window, content_view, window,
              {x, viewport.y + viewport.height / 2 - 28, 56, 56}, theme_mode);
}

void SwipeIndicatorView::hide(NSWindow& browser_window) {
  detach_panel(browser_window, *window);
}

}  // namespace orbitnest::mac::overlays
