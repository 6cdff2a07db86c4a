#pragma once

// How the toolkit's views look: a window and its view tree painted on a canvas, top-down (window
// background and title bar, then each view: layer fill, its own content, its subviews in order
// inside its clip, layer border), every rectangle in the window's top-left point coordinates.
// Unset colours take the system's defaults for the view's effective appearance.

#include "platform/appkit/draw/canvas.h"
#include "platform/appkit/draw/display_list.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/window.h"

namespace orbitnest::appkit::draw {

// AppKit's named colours in one appearance.
struct SystemColors {
  CGColor window_background;
  CGColor title_bar;
  CGColor label;
  CGColor secondary_label;
  CGColor placeholder;
  CGColor text_background;
  CGColor control_background;
  CGColor control_pressed;
  CGColor bezel_border;
  CGColor accent;
  CGColor accent_pressed;
  CGColor text_on_accent;
  CGColor selected_text_background;
  CGColor unemphasized_selection;
  CGColor pressed_overlay;

  static const SystemColors& light();
  static const SystemColors& dark();
  // Dark for appearances whose name has "Dark" in it.
  static const SystemColors& of(const NSAppearance& appearance);
};

// The font of a control or text view without one of its own.
NSFont default_font();

// Paints the window's whole frame (its size in points, origin at its top left). The field
// editor's horizontal scroll is updated on the way, so the caret stays in view.
void paint_window(const NSWindow& window, Canvas& canvas, const TextMeasurer& measurer);
DisplayList record_window(const NSWindow& window, const TextMeasurer& measurer);

// A view's rectangle in its window's top-left coordinates.
NSRect window_rect_top_down(const NSView& view);

}  // namespace orbitnest::appkit::draw
