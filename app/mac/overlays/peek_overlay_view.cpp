#include "app/mac/overlays/peek_overlay_view.h"

#include <algorithm>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

PeekOverlayView::PeekOverlayView(const Ref<ObActionTarget>& /*target*/,
                                 const theme::Palette& palette) {
  window = window::ObFloatingWindow::create({0, 0, 800, 600}, true);
  root = window::ObFlippedView::create({0, 0, 800, 600});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, theme::Border{palette.border}, 10);
  title_label = window::make_label({14, 12, 500, 18}, "", palette.text_primary, true, 12.5);
  root->add_subview(title_label);
  page_area = window::ObFlippedView::create({0, 40, 800, 560});
  root->add_subview(page_area);
  window->set_content_view(root);
}

void PeekOverlayView::attach_and_position(NSWindow& browser_window, const NSView& content_view,
                                          bool open, std::string_view url,
                                          theme::ThemeMode theme_mode,
                                          const theme::Palette& /*palette*/, NSRect viewport) {
  if (!open) {
    detach_panel(browser_window, *window);
    return;
  }
  const double width = std::max(viewport.width * 0.84, 320.0);
  const double height = std::max(viewport.height * 0.86, 240.0);
  const NSRect frame{viewport.x + (viewport.width - width) / 2,
                     viewport.y + (viewport.height - height) / 2, width, height};
  root->set_frame({0, 0, width, height});
  title_label->set_string_value(url);
  page_area->set_frame({0, 40, width, std::max(height - 40, 0.0)});
  place_panel(browser_window, content_view, window, frame, theme_mode);
}

}  // namespace orbitnest::mac::overlays
