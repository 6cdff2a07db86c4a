#include "app/mac/overlays/status_toast_view.h"

#include <algorithm>
#include <limits>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "core/state/clock.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

StatusToastView::StatusToastView(const theme::Palette& palette) {
  window = window::ObFloatingWindow::create({0, 0, 220, 28}, false);
  window->ignores_mouse_events = true;
  root = window::ObFlippedView::create({0, 0, 220, 28});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 0.96},
                     theme::Border{palette.accent_border}, 6);
  label = window::make_label({10, 6, 200, 16}, "", palette.text_primary, false, 12);
  root->add_subview(label);
  window->set_content_view(root);
}

void StatusToastView::show(NSWindow& browser_window, const NSView& content_view,
                           const std::optional<std::string>& text, theme::ThemeMode theme_mode,
                           const theme::Palette& /*palette*/, NSRect viewport) {
  if (!text || viewport.width < 180 || viewport.height < 60) {
    detach_panel(browser_window, *window);
    return;
  }
  const double width =
      std::clamp(static_cast<double>(text->size()) * 6.8 + 28, 120.0, viewport.width - 40);
  root->set_frame({0, 0, width, 28});
  label->set_frame({10, 6, width - 20, 16});
  label->set_string_value(*text);
  place_panel(browser_window, content_view, window,
              {viewport.x + (viewport.width - width) / 2, viewport.y + viewport.height - 48, width,
               28},
              theme_mode);
}

void StatusToastView::hide(NSWindow& browser_window) {
  detach_panel(browser_window, *window);
}

}  // namespace orbitnest::mac::overlays

namespace orbitnest::mac {

void show_status_toast(std::size_t window_id, std::string_view message) {
  BrowserUiHandle handle = window_id != 0 ? ui_for_id(window_id) : ui_rc();
  if (!handle)
    return;
  auto lease = handle->try_take();
  if (!lease)
    return;
  BrowserUi& ui = **lease;
  ui.status_toast = std::string(message);
  const std::uint64_t now = state::now_unix_ms();
  ui.toast_deadline_ms = now > std::numeric_limits<std::uint64_t>::max() - kStatusToastMs
                             ? std::numeric_limits<std::uint64_t>::max()
                             : now + kStatusToastMs;
  if (!ui.closing && ui.window && ui.root_view && ui.toast) {
    ui.toast->show(*ui.window, *ui.root_view, ui.status_toast, ui.config.theme_mode,
                   theme::Palette::for_mode(ui.config.theme_mode), ui.web_viewport_rect());
  }
}

}  // namespace orbitnest::mac
