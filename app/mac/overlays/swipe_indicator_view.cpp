/*
 * Draws a round marker whose place, tint and border follow the progress of a swipe. The caller
 * passes the progress to show again and again; each call restyles the same views and moves the
 * window, and hide takes it away. No progress is kept between calls, so direction and progress may
 * change freely from one to the next.
 */
#include "app/mac/overlays/swipe_indicator_view.h"

#include <algorithm>
#include <cmath>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

namespace {
// The corner radius of 22 used below is half of this, which makes the square a circle; change them
// together.
constexpr double kSize = 44;
}  // namespace

SwipeIndicatorView::SwipeIndicatorView(const theme::Palette& palette) {
  root = window::ObFlippedView::create({0, 0, kSize, kSize});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 0.96},
                     theme::Border{palette.border, 1.0, 1.0}, 22);
  icon = window::make_symbol_image_view({13, 13, 18, 18}, "chevron.left", palette.text_primary,
                                             15, NSFontWeight::semibold);
  root->add_subview(icon);
  window = window::ObFloatingWindow::create({0, 0, kSize, kSize}, false);
  window->set_content_view(root);
}

void SwipeIndicatorView::show(NSWindow& browser_window, const NSView& content_view, bool back,
                              const theme::Palette& palette, theme::ThemeMode mode, NSRect viewport,
                              double progress) {
  // Clamping would let NaN through, because its comparisons are all false, and the NaN would then
  // reach the window frame.
  const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  const bool complete = p >= 1.0;
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 0.96},
                     theme::Border{complete ? palette.accent_border : palette.border, 1.0, 1.5}, 22);
  // When the symbol can't be made, the icon keeps the image it had.
  if (auto image = window::sf_symbol(back ? "chevron.left" : "chevron.right",
                                     NSImageSymbolScale::medium, 15, NSFontWeight::semibold)) {
    icon->image = image;
  }
  window::set_tint(*icon, complete ? palette.accent : palette.text_primary, 0.5 + 0.5 * p);
  // Mirrored for the two sides: at progress 0.5 in a 1000 pt viewport the marker's left edge is at
  // 20 going back and at 936 going forward, 20 pt from either side.
  const double x = back ? viewport.x + 12 + 16 * p : viewport.x + viewport.width - kSize - 12 - 16 * p;
  // In a viewport lower than the marker, the marker starts at the top edge, not above it.
  const double y = viewport.y + std::max((viewport.height - kSize) / 2, 0.0);
  place_panel(browser_window, content_view, window, {x, y, kSize, kSize}, mode);
}

void SwipeIndicatorView::hide(NSWindow& browser_window) {
  detach_panel(browser_window, *window);
}

}  // namespace orbitnest::mac::overlays
