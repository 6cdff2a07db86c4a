#include "app/mac/window/chrome_styles.h"

#include "platform/appkit/event.h"

namespace orbitnest::mac::window {

using namespace appkit;

HoverStyle flat_style(const theme::Palette& palette, double corner_radius) {
  return HoverStyle{std::nullopt, theme::Fill{palette.bg_hover, 1.0}, std::nullopt, std::nullopt,
                    corner_radius};
}

HoverStyle boxed_style(const theme::Palette& palette) {
  const theme::Border border{palette.border, 1.0, 1.0};
  return HoverStyle{theme::Fill{palette.bg_field, 1.0}, theme::Fill{palette.bg_hover, 1.0}, border,
                    border, 7};
}

void restyle(ObHoverButton& button, const HoverStyle& style) {
  if (!button.enabled && button.hovered()) button.mouse_exited(NSEvent{});
  button.apply_style(style);
}

void make_single_line(NSTextField& label) {
  label.uses_single_line_mode = true;
  label.line_break_mode = NSLineBreakMode::by_truncating_tail;
  label.maximum_number_of_lines = 1;
}

void set_text_color(NSTextField& label, uint32_t rgb) {
  label.text_color = theme::ns_color(rgb, 1.0);
}

void set_tint(NSButton& button, uint32_t rgb, double alpha) {
  button.content_tint_color = theme::ns_color(rgb, alpha);
}

void set_tint(NSImageView& image_view, uint32_t rgb, double alpha) {
  image_view.content_tint_color = theme::ns_color(rgb, alpha);
}

}  // namespace orbitnest::mac::window
