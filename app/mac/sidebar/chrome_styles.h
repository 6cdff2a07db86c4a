#pragma once

// The hover styles and painted boxes the sidebar and the top tab bar share. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "app/mac/window/hover_button.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac::sidebar {

// No fill, `bg_hover` under the pointer, no border.
window::HoverStyle flat_style(const theme::Palette& palette, double radius);
// `bg_field`, `bg_hover` under the pointer, a 1-pt `border` line in both states, radius 7.
window::HoverStyle boxed_style(const theme::Palette& palette);
// The style of the small buttons inside rows: no fill, `hover_fill` under the pointer, radius 5.
window::HoverStyle inline_button_style(std::uint32_t hover_fill);

// Paints a plain view: a fill, an optional 1-pt border at alpha 1, a corner radius.
void paint_box(appkit::NSView& view, theme::Fill fill, std::optional<std::uint32_t> border,
               double radius);

// Single-line mode, truncating the tail, at most one line.
void set_one_line(appkit::NSTextField& label);
// A one-line label in the system font of the size and weight.
appkit::Ref<appkit::NSTextField> one_line_label(
    appkit::NSRect frame, std::string_view text, std::uint32_t color, double size,
    appkit::NSFontWeight weight, appkit::NSTextAlignment alignment = appkit::NSTextAlignment::natural);

}  // namespace orbitnest::mac::sidebar
