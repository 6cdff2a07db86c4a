/*
 * Shows one line of text in a small floating window whose width is estimated from the character
 * count. Every call to show works out size, colours and place anew, and turns into hide when there
 * is nothing to say or too little room. No timer runs here, so the caller has to call hide when
 * the time is up.
 */
#include "app/mac/overlays/status_toast_view.h"

#include <algorithm>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "platform/base/text.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

namespace {

constexpr double kHeight = 28;

void style_root(StatusToastView& toast, const theme::Palette& palette) {
  theme::style_layer(*toast.root, theme::Fill{palette.bg_chrome, 0.96},
                     theme::Border{palette.accent_border, 1.0, 1.0}, 6);
}

}  // namespace

StatusToastView::StatusToastView(const theme::Palette& palette) {
  root = window::ObFlippedView::create({0, 0, 220, kHeight});
  style_root(*this, palette);
  label = window::make_label({10, 6, 200, 16}, "", palette.text_primary, false, 12);
  label->font = NSFont::system_font(12, NSFontWeight::medium);
  window::make_single_line(*label);
  root->add_subview(label);
  window = window::ObFloatingWindow::create({0, 0, 220, kHeight}, false);
  // Clicks go through to the page under the toast.
  window->ignores_mouse_events = true;
  window->set_content_view(root);
}

void StatusToastView::show(NSWindow& browser_window, const NSView& content_view,
                           const std::optional<std::string>& text, theme::ThemeMode mode,
                           const theme::Palette& palette, NSRect viewport) {
  // The view may point into the caller's string, which outlives this call. The parameter named
  // text does not hide the namespace, since a name before :: is looked up among namespaces and
  // types.
  const std::string_view trimmed = text ? text::trim(*text) : std::string_view{};
  if (trimmed.empty() || viewport.width < 180 || viewport.height < 60) {
    hide(browser_window);
    return;
  }
  const double available = std::clamp(viewport.width - 24, 140.0, 380.0);
  const double chars = static_cast<double>(text::char_count(trimmed));
  // About 6.8 pt a character plus padding: 20 characters give 160, 3 give the 120 minimum, and 100
  // would need 704 but stop at 380 in a wide viewport.
  const double w = std::min(available, std::max(chars * 6.8 + 24, 120.0));
  root->set_frame({0, 0, w, kHeight});
  style_root(*this, palette);
  label->set_frame({10, 6, std::max(w - 20, 60.0), 16});
  label->set_string_value(trimmed);
  window::set_text_color(*label, palette.text_primary);
  const double x = std::max(viewport.x + viewport.width - w - 12, viewport.x + 8);
  // The top lies 38 pt above the viewport's bottom edge, which leaves 10 pt under the 28 pt toast.
  place_panel(browser_window, content_view, window,
              {x, viewport.y + viewport.height - 38, w, kHeight}, mode);
}

void StatusToastView::hide(NSWindow& browser_window) {
  detach_panel(browser_window, *window);
}

}  // namespace orbitnest::mac::overlays
