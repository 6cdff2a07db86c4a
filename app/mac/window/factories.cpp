#include "app/mac/window/factories.h"

#include "platform/base/text.h"

namespace orbitnest::mac::window {

using namespace appkit;

Ref<NSTextField> make_label(NSRect frame, std::string_view text, uint32_t color, bool semibold,
                            double font_size) {
  auto label = NSTextField::label_with_string(text);
  label->set_frame(frame);
  label->font = NSFont::system_font(font_size, semibold ? NSFontWeight::semibold : NSFontWeight::regular);
  label->text_color = theme::ns_color(color, 1.0);
  label->draws_background = false;
  label->bezeled = false;
  label->editable = false;
  label->selectable = false;
  return label;
}

Ref<NSView> make_divider(NSRect frame, uint32_t color) {
  auto divider = NSView::create(frame);
  theme::style_layer(*divider, theme::Fill{color, 1.0}, std::nullopt, 0);
  return divider;
}

Ref<NSScrollView> make_scroll_view(NSRect frame) {
  auto scroll = NSScrollView::create(frame);
  scroll->draws_background = false;
  scroll->has_vertical_scroller = true;
  scroll->has_horizontal_scroller = false;
  scroll->autohides_scrollers = true;
  return scroll;
}

Ref<ObHoverButton> make_hover_button(NSRect frame, std::string_view title,
                                     const Ref<NSObject>& target, std::optional<Selector> action,
                                     int64_t tag, uint32_t tint, double font_size) {
  auto button = ObHoverButton::create(frame, title, target, std::move(action), tag);
  button->font = NSFont::system_font(font_size, NSFontWeight::medium);
  button->content_tint_color = theme::ns_color(tint, 1.0);
  button->alignment = NSTextAlignment::center;
  return button;
}

Ref<ObHoverButton> make_symbol_button(NSRect frame, std::string_view symbol_name,
                                      std::string_view fallback_title, const Ref<NSObject>& target,
                                      std::optional<Selector> action, int64_t tag,
                                      double point_size, NSFontWeight weight, uint32_t tint) {
  auto button = ObHoverButton::create(frame, "", target, std::move(action), tag);
  set_button_symbol(*button, symbol_name, fallback_title, point_size, weight);
  button->content_tint_color = theme::ns_color(tint, 1.0);
  return button;
}

void set_button_symbol(NSButton& button, std::string_view symbol_name,
                       std::string_view fallback_title, double point_size, NSFontWeight weight) {
  if (auto image = sf_symbol(symbol_name, NSImageSymbolScale::medium, point_size, weight)) {
    button.title = "";
    button.image = image;
    button.image_position = NSCellImagePosition::image_only;
    return;
  }
  button.image = nullptr;
  button.image_position = NSCellImagePosition::no_image;
  button.title = std::string(fallback_title);
  button.font = NSFont::system_font(point_size, NSFontWeight::medium);
}

Ref<NSImageView> make_symbol_image_view(NSRect frame, std::string_view symbol_name, uint32_t tint,
                                        double point_size, NSFontWeight weight) {
  auto view = NSImageView::create(frame);
  view->image = sf_symbol(symbol_name, NSImageSymbolScale::medium, point_size, weight);
  view->image_alignment = NSImageAlignment::center;
  view->content_tint_color = theme::ns_color(tint, 1.0);
  return view;
}

Ref<NSImage> sf_symbol(std::string_view symbol_name, NSImageSymbolScale scale, double point_size,
                       NSFontWeight weight) {
  auto base = NSImage::image_with_system_symbol_name(symbol_name, "");
  if (!base) return nullptr;
  auto image = base->with_symbol_configuration({point_size, weight, scale});
  if (!image) return nullptr;
  image->is_template = true;
  return image;
}

Ref<NSView> make_web_container(NSRect frame, const theme::Palette& palette) {
  auto container = NSView::create(frame);
  container->autoresizing_mask = NSViewWidthSizable | NSViewHeightSizable;
  theme::style_layer(*container, theme::Fill{palette.bg_window, 1.0}, std::nullopt, 0);
  return container;
}

Ref<NSProgressIndicator> make_loading_spinner(NSRect frame) {
  auto spinner = NSProgressIndicator::create(frame);
  spinner->style = NSProgressIndicatorStyle::spinning;
  spinner->control_size = NSControlSize::mini;
  spinner->indeterminate = true;
  spinner->displayed_when_stopped = false;
  spinner->start_animation();
  return spinner;
}

std::string truncate_title(std::string_view text, std::size_t max_chars) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return "New Tab";
  if (text::char_count(trimmed) <= max_chars) return std::string(trimmed);
  std::string out(max_chars == 0 ? std::string_view{} : text::first_chars(trimmed, max_chars - 1));
  return out + "\u2026";
}

Ref<NSWindow> create_main_window(theme::ThemeMode mode) {
  auto window = NSWindow::create({0, 0, 1380, 860},
                                 NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                     NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable |
                                     NSWindowStyleMaskFullSizeContentView,
                                 NSBackingStoreBuffered, false);
  window->min_size = {880, 580};
  window->titlebar_appears_transparent = true;
  window->title_visibility = NSWindowTitleHidden;
  window->title = "orbitnest";
  window->released_when_closed = false;
  // The bars change with the layout and the panels come and go: Tab follows where they are now.
  window->autorecalculates_key_view_loop = true;
  window->center();
  theme::apply_window_appearance(*window, mode);
  return window;
}

}  // namespace orbitnest::mac::window
