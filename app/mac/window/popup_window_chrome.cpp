/*
 * Assembles a popup window from a fixed-height header and a web container below it, and keeps both
 * in step with the window. create() makes the views and ends by filling in the address; after that
 * relayout() recomputes frames and update_url() changes text, symbol and colours, neither touching
 * the other's work. Both use the views without checking them, so they need a struct that came from
 * create().
 */
#include "app/mac/window/popup_window_chrome.h"

#include <algorithm>

#include "app/mac/window/factories.h"
#include "platform/base/text.h"

namespace orbitnest::mac::window {

using namespace appkit;

namespace {

constexpr double kHeaderHeight = 34;

// Measures the content view rather than the window, whose frame includes the title bar; the
// fallback serves when there is no window or content view yet.
NSSize content_size(const PopupWindowChrome& chrome, NSSize fallback) {
  if (chrome.window && chrome.window->content_view() != nullptr) {
    return chrome.window->content_view()->bounds().size();
  }
  return fallback;
}

}  // namespace

PopupWindowChrome PopupWindowChrome::create(NSRect content_rect, theme::ThemeMode mode,
                                            std::string_view url) {
  const theme::Palette& palette = theme::Palette::for_mode(mode);
  PopupWindowChrome chrome;
  chrome.window = NSWindow::create(content_rect,
                                   NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                       NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable,
                                   NSBackingStoreBuffered, false);
  chrome.window->min_size = {360, 380};
  chrome.window->title = "orbitnest";
  chrome.window->released_when_closed = false;
  theme::apply_window_appearance(*chrome.window, mode);

  const NSSize size = content_size(chrome, content_rect.size());
  // Floors keep the first layout usable: a 200 × 100 content is laid out as 320 × 134, and the web
  // container's 134 - 34 = 100 is raised to 200.
  const double w = std::max(size.width, 320.0);
  const double h = std::max(size.height, 134.0);

  chrome.root = ObFlippedView::create({0, 0, w, h});
  chrome.root->autoresizing_mask = NSViewWidthSizable | NSViewHeightSizable;
  chrome.window->set_content_view(chrome.root);
  chrome.header = ObFlippedView::create({0, 0, w, kHeaderHeight});
  theme::style_layer(*chrome.header, theme::Fill{palette.bg_chrome, 1.0}, std::nullopt, 0);
  // Lies on the header's last point, y 33 to 34, so the web container can start at 34 without a
  // gap.
  chrome.divider = make_divider({0, kHeaderHeight - 1, w, 1}, palette.border);
  chrome.icon = make_symbol_image_view({12, 10, 14, 14}, "globe", palette.text_secondary, 11.5,
                                       NSFontWeight::medium);
  // The 44 is the 32 points left of the label plus a 12-point right margin: a width of 360 gives a
  // label of 316.
  chrome.url_label = make_label({32, 9, std::max(w - 44, 60.0), 15}, "", palette.text_secondary,
                                false, 11.5);
  chrome.url_label->font = NSFont::monospaced_system_font(11.5, NSFontWeight::regular);
  chrome.url_label->uses_single_line_mode = true;
  chrome.url_label->line_break_mode = NSLineBreakMode::by_truncating_tail;
  chrome.url_label->maximum_number_of_lines = 1;
  chrome.header->add_subview(chrome.icon);
  chrome.header->add_subview(chrome.url_label);
  chrome.header->add_subview(chrome.divider);
  chrome.web_container =
      make_web_container({0, kHeaderHeight, w, std::max(h - kHeaderHeight, 200.0)}, palette);
  chrome.root->add_subview(chrome.header);
  chrome.root->add_subview(chrome.web_container);
  // Comes last because it writes to the icon and label made above.
  chrome.update_url(url, mode);
  return chrome;
}

void PopupWindowChrome::relayout() {
  const NSSize size = content_size(*this, root->bounds().size());
  // Lower floors than in create(), so frames never turn negative while the window is small: at 100
  // × 74 the label's 56 is raised to 60 and the web container gets 40.
  const double w = std::max(size.width, 100.0);
  const double h = std::max(size.height, 74.0);
  root->set_frame({0, 0, w, h});
  header->set_frame({0, 0, w, kHeaderHeight});
  divider->set_frame({0, kHeaderHeight - 1, w, 1});
  url_label->set_frame({32, 9, std::max(w - 44, 60.0), 15});
  web_container->set_frame({0, kHeaderHeight, w, std::max(h - kHeaderHeight, 1.0)});
}

void PopupWindowChrome::update_url(std::string_view url, theme::ThemeMode mode) {
  const theme::Palette& palette = theme::Palette::for_mode(theme::resolve_effective_theme(mode));
  const std::string_view trimmed = text::trim(url);
  url_label->set_string_value(trimmed.empty() || trimmed == "about:blank" ? "Loading..." : trimmed);
  // The defaults stand for an empty address and for schemes other than the two below, such as
  // "about:" or "file:".
  std::string_view symbol = "globe";
  uint32_t tint = palette.text_secondary;
  uint32_t text_color = palette.text_secondary;
  if (trimmed.starts_with("https://")) {
    symbol = "lock.fill";
    tint = palette.accent;
    text_color = palette.text_primary;
  } else if (trimmed.starts_with("http://")) {
    symbol = "exclamationmark.triangle";
    tint = palette.danger;
    text_color = palette.text_primary;
  }
  // If the symbol can't be made, the previous image stays and only its tint changes.
  if (auto image = sf_symbol(symbol, NSImageSymbolScale::medium, 11.5, NSFontWeight::medium)) {
    icon->image = image;
  }
  icon->content_tint_color = theme::ns_color(tint, 1.0);
  url_label->text_color = theme::ns_color(text_color, 1.0);
}

}  // namespace orbitnest::mac::window
