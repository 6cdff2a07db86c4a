#pragma once

// The chrome's colours and appearance: the effective theme of a configured theme mode, the
// fourteen-colour palette of each effective theme, AppKit colours from 0xRRGGBB values, window
// appearances and backgrounds, and the one routine that paints a view through its layer.
// Main thread only, except `resolve_effective_theme`, which may run anywhere.

#include <cstdint>
#include <optional>

#include "core/config/enums.h"
#include "platform/appkit/graphics.h"

namespace orbitnest::appkit {
class NSObject;
class NSView;
class NSWindow;
}  // namespace orbitnest::appkit

namespace orbitnest::mac::theme {

using config::ThemeMode;

// A layer fill: colour 0xRRGGBB and alpha 0..1.
struct Fill {
  uint32_t rgb = 0;
  double alpha = 1.0;
  bool operator==(const Fill&) const = default;
};

// A layer border: colour, alpha and width in points.
struct Border {
  uint32_t rgb = 0;
  double alpha = 1.0;
  double width = 1.0;
  bool operator==(const Border&) const = default;
};

// The chrome colours of one effective theme, in slot order.
struct Palette {
  uint32_t bg_window;
  uint32_t bg_chrome;
  uint32_t bg_field;
  uint32_t bg_hover;
  uint32_t bg_selected;
  uint32_t border;
  uint32_t text_primary;
  uint32_t text_secondary;
  uint32_t accent;
  uint32_t accent_fill;
  uint32_t accent_strong;
  uint32_t text_on_accent;
  uint32_t accent_border;
  uint32_t danger;

  static const Palette& light();
  static const Palette& dark();
  // The palette of `resolve_effective_theme(mode)`.
  static const Palette& for_mode(ThemeMode mode);
  bool operator==(const Palette&) const = default;
};

// Dark or light. System follows the application's effective appearance on the main thread (dark
// when its name contains "Dark") and counts as dark anywhere else.
ThemeMode resolve_effective_theme(ThemeMode mode);

appkit::NSColor ns_color(uint32_t rgb, double alpha);
// The window background of an effective theme (equal to its `bg_window`).
appkit::NSColor window_background_color(ThemeMode effective);

// Paints the view through its layer: fill or none, border or none (width 0, the old colour
// stays), corner radius (a radius of 0 or less squares the corners but leaves clipping as it
// was).
void style_layer(appkit::NSView& view, std::optional<Fill> fill, std::optional<Border> border,
                 double corner_radius);

// Dark and light set the named appearance (nothing when AppKit has no such appearance); system
// clears it so the object follows the system. Objects that take no appearance are left alone.
void apply_appearance_only(appkit::NSObject& object, ThemeMode mode);
// The appearance of the configured mode and the background of its effective theme.
void apply_window_appearance(appkit::NSWindow& window, ThemeMode mode);

}  // namespace orbitnest::mac::theme
