#include "app/mac/overlays/hover_status_bar_view.h"

#include <algorithm>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "core/persistence/url_helpers.h"
#include "platform/base/text.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

namespace {
constexpr double kHeight = 24;
}  // namespace

HoverStatusBarView::HoverStatusBarView(const theme::Palette& palette) {
  root = window::ObFlippedView::create({0, 0, 260, kHeight});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 0.96},
                     theme::Border{palette.border, 1.0, 1.0}, 6);
  host_label = window::make_label({8, 4, 120, 15}, "", palette.text_primary, true, 11.5);
  path_label = window::make_label({128, 4, 120, 15}, "", palette.text_secondary, false, 11.5);
  window::make_single_line(*host_label);
  window::make_single_line(*path_label);
  root->add_subview(host_label);
  root->add_subview(path_label);
  window = window::ObFloatingWindow::create({0, 0, 260, kHeight}, false);
  window->ignores_mouse_events = true;
  window->has_shadow = false;
  window->set_content_view(root);
}

void HoverStatusBarView::show_url(NSWindow& browser_window, const NSView& content_view,
                                  std::string_view url, theme::ThemeMode mode,
                                  const theme::Palette& palette, NSRect viewport) {
  const auto parts = persistence::split_hover_url_for_display(url);
  if (!parts || viewport.width < 160 || viewport.height < 60) {
    hide(browser_window);
    return;
  }
  const double available = std::min(std::clamp(viewport.width * 0.62, 180.0, 560.0),
                                     std::max(viewport.width - 16, 140.0));
  const double head_chars = static_cast<double>(text::char_count(parts->head));
  const double rest_chars = static_cast<double>(text::char_count(parts->tail));
  const double w = std::min(available, std::max((head_chars + rest_chars) * 6.45 + 22, 120.0));
  root->set_frame({0, 0, w, kHeight});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome, 0.96},
                     theme::Border{parts->warn ? palette.danger : palette.border, 1.0, 1.0}, 6);

  const double inner = std::max(w - 16, 80.0);
  const double head_width = parts->tail.empty() ? inner : std::min(head_chars * 6.55 + 2, inner);
  host_label->set_frame({8, 4, std::max(head_width, 10.0), 15});
  host_label->set_string_value(parts->head);
  window::set_text_color(*host_label, parts->warn ? palette.danger : palette.text_primary);
  path_label->set_frame({head_width + 8, 4, std::max(inner - head_width, 10.0), 15});
  path_label->set_string_value(parts->tail);
  window::set_text_color(*path_label, palette.text_secondary);
  path_label->set_hidden(parts->tail.empty() || inner - head_width < 8);

  place_panel(browser_window, content_view, window,
              {viewport.x + 8, viewport.y + viewport.height - 32, w, kHeight}, mode);
}

void HoverStatusBarView::hide(NSWindow& browser_window) {
  detach_panel(browser_window, *window);
}

}  // namespace orbitnest::mac::overlays
