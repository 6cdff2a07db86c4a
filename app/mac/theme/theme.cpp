/*
 * Resolves the configured theme mode to dark or light and turns the matching palette into AppKit
 * colours, layer styling and window appearance. System mode is settled at the moment of each call,
 * so callers have to ask again after the system theme changes.
 */
#include "app/mac/theme/theme.h"

#include "platform/appkit/application.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::theme {

using namespace appkit;

// The values fill the `Palette` fields by position, so reordering the fields means reordering both
// tables. Static storage keeps the returned reference valid for the whole run.
const Palette& Palette::light() {
  static constexpr Palette palette{0xF6F5F2, 0xECEAE4, 0xFFFFFF, 0xE2DFD7, 0xDAD7CE,
                                   0xD4D1C8, 0x1A1B1D, 0x50545C, 0x9C4218, 0x9C4218,
                                   0x873712, 0xFFFFFF, 0x9C4218, 0xB3261E};
  return palette;
}

const Palette& Palette::dark() {
  static constexpr Palette palette{0x121314, 0x18191B, 0x222427, 0x2A2D32, 0x2F3238,
                                   0x2C2F35, 0xF0F1F2, 0xA8ADB5, 0xF2A477, 0xF2A477,
                                   0xF6B48C, 0x121314, 0xD97745, 0xF08080};
  return palette;
}

const Palette& Palette::for_mode(ThemeMode mode) {
  return resolve_effective_theme(mode) == ThemeMode::Dark ? dark() : light();
}

ThemeMode resolve_effective_theme(ThemeMode mode) {
  if (mode != ThemeMode::System) return mode;
  // AppKit's application object is read on the main thread only, so other threads get the fixed
  // answer.
  if (!is_main_thread()) return ThemeMode::Dark;
  const std::string name = NSApplication::shared().effective_appearance().name;
  return name.find("Dark") != std::string::npos ? ThemeMode::Dark : ThemeMode::Light;
}

// 0xF2A477 splits into 242, 164 and 119, each divided by 255.
NSColor ns_color(uint32_t rgb, double alpha) {
  return NSColor::srgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0, alpha);
}

// Repeats the first palette slot in decimal: 18, 19, 20 is 0x121314 and 246, 245, 242 is 0xF6F5F2.
// Change both together.
NSColor window_background_color(ThemeMode effective) {
  return effective == ThemeMode::Dark ? NSColor::srgb(18 / 255.0, 19 / 255.0, 20 / 255.0, 1.0)
                                      : NSColor::srgb(246 / 255.0, 245 / 255.0, 242 / 255.0, 1.0);
}

void style_layer(NSView& view, std::optional<Fill> fill, std::optional<Border> border,
                 double corner_radius) {
  // The view must be layer-backed before its layer is asked for.
  view.set_wants_layer(true);
  CALayer* layer = view.layer();
  if (layer == nullptr) return;
  if (fill) {
    layer->background_color = ns_color(fill->rgb, fill->alpha).cg_color();
  } else {
    // Clearing matters when a view is restyled, since the earlier fill would otherwise stay.
    layer->background_color.reset();
  }
  if (corner_radius > 0) {
    layer->corner_radius = corner_radius;
    layer->masks_to_bounds = true;
  } else {
    layer->corner_radius = 0;
  }
  if (border) {
    layer->border_color = ns_color(border->rgb, border->alpha).cg_color();
    layer->border_width = border->width;
  } else {
    layer->border_width = 0;
  }
}

void apply_appearance_only(NSObject& object, ThemeMode mode) {
  auto* target = dynamic_cast<NSAppearanceCustomization*>(&object);
  if (target == nullptr) return;
  if (mode == ThemeMode::System) {
    target->appearance.reset();
    return;
  }
  const auto name = mode == ThemeMode::Dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua;
  if (auto appearance = NSAppearance::named(name)) target->appearance = *appearance;
}

void apply_window_appearance(NSWindow& window, ThemeMode mode) {
  const ThemeMode effective = resolve_effective_theme(mode);
  // Takes the unresolved mode, so a System window keeps following the system, while the background
  // below is a fixed colour.
  apply_appearance_only(window, mode);
  window.background_color = window_background_color(effective);
}

}  // namespace orbitnest::mac::theme
