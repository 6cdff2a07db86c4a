#include "app/mac/overlays/hover_status_bar_view.h"

#include <algorithm>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

HoverStatusBarView::HoverStatusBarView(const theme::Palette& palette) {
  window = window::ObFloatingWindow::create({0, 0, 200, 24}, false);
  window->ignores_mouse_events = true;
  window->has_shadow = false;
  root = window::ObFlippedView::create({0, 0, 200, 24});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, theme::Border{palette.border}, 6);
  host_label = window::make_label({8, 4, 100, 16}, "", palette.text_primary, false, 11);
  path_label = window::make_label({108, 4, 84, 16}, "", palette.text_secondary, false, 11);
  root->add_subview(host_label);
  root->add_subview(path_label);
  window->set_content_view(root);
}

void HoverStatusBarView::show_url(NSWindow& browser_window, const NSView& content_view,
                                  std::string_view url, theme::ThemeMode theme_mode,
                                  const theme::Palette& /*palette*/, NSRect viewport) {
  if (url.empty() || viewport.width < 160 || viewport.height < 60) {
    hide(browser_window);
    return;
  }
  const double width =
      std::clamp(static_cast<double>(url.size()) * 6.45 + 20, 80.0, viewport.width * 0.6);
  root->set_frame({0, 0, width, 24});
  host_label->set_frame({8, 4, width - 16, 16});
  host_label->set_string_value(url);
  place_panel(browser_window, content_view, window,
              {viewport.x + 8, viewport.y + viewport.height - 32, width, 24}, theme_mode);
}

void HoverStatusBarView::hide(NSWindow& browser_window) {
  detach_panel(browser_window, *window);
}

}  // namespace orbitnest::mac::overlays
