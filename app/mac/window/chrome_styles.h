#pragma once

// The button styles and label settings the toolbar, the bars and the floating panels share.
// Main thread only.

#include <cstdint>

#include "app/mac/theme/theme.h"
#include "app/mac/window/hover_button.h"
#include "platform/appkit/controls.h"

namespace orbitnest::mac::window {

// No background; `bg_hover` while hovered; no border.
HoverStyle flat_style(const theme::Palette& palette, double corner_radius);
// `bg_field`, `bg_hover` while hovered, a 1-pt `border` border in both states, radius 7.
HoverStyle boxed_style(const theme::Palette& palette);
// Applies the style after clearing the hovered look of a button that is being disabled, so a
// disabled button never keeps hover colours.
void restyle(ObHoverButton& button, const HoverStyle& style);

// One line, cut at the end with an ellipsis.
void make_single_line(appkit::NSTextField& label);
// The label's text colour, opaque.
void set_text_color(appkit::NSTextField& label, uint32_t rgb);
void set_tint(appkit::NSButton& button, uint32_t rgb, double alpha = 1.0);
void set_tint(appkit::NSImageView& image_view, uint32_t rgb, double alpha = 1.0);

}  // namespace orbitnest::mac::window
