/*
 * Builds hover styles from palette colours and applies fills, borders and one-line text settings
 * to views. The style functions only return values and touch no view, while `paint_box` and
 * `set_one_line` change the view they are given. An empty optional in a style means that nothing
 * is drawn for that fill or border.
 */
#include "app/mac/sidebar/chrome_styles.h"

#include "app/mac/window/factories.h"

namespace orbitnest::mac::sidebar {

window::HoverStyle flat_style(const theme::Palette& palette, double radius) {
  return {std::nullopt, theme::Fill{palette.bg_hover, 1.0}, std::nullopt, std::nullopt, radius};
}

window::HoverStyle boxed_style(const theme::Palette& palette) {
  const theme::Border line{palette.border, 1.0, 1.0};
  return {theme::Fill{palette.bg_field, 1.0}, theme::Fill{palette.bg_hover, 1.0}, line, line, 7};
}

window::HoverStyle inline_button_style(std::uint32_t hover_fill) {
  return {std::nullopt, theme::Fill{hover_fill, 1.0}, std::nullopt, std::nullopt, 5};
}

void paint_box(appkit::NSView& view, theme::Fill fill, std::optional<std::uint32_t> border,
               double radius) {
  // Stays empty when no colour is given, so `style_layer` receives "no border" rather than a
  // transparent one.
  std::optional<theme::Border> line;
  if (border) line = theme::Border{*border, 1.0, 1.0};
  theme::style_layer(view, fill, line, radius);
}

void set_one_line(appkit::NSTextField& label) {
  label.uses_single_line_mode = true;
  label.line_break_mode = appkit::NSLineBreakMode::by_truncating_tail;
  label.maximum_number_of_lines = 1;
}

appkit::Ref<appkit::NSTextField> one_line_label(appkit::NSRect frame, std::string_view text,
                                                std::uint32_t color, double size,
                                                appkit::NSFontWeight weight,
                                                appkit::NSTextAlignment alignment) {
  auto label = window::make_label(frame, text, color, false, size);
  // Replaces the font `make_label` chose, because that call takes a size but no `NSFontWeight`.
  label->font = appkit::NSFont::system_font(size, weight);
  label->alignment = alignment;
  set_one_line(*label);
  return label;
}

}  // namespace orbitnest::mac::sidebar
