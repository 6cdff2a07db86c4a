#pragma once

// Colours, fonts, layers, appearances, cursors and images. Colours, fonts, cursors and
// appearances are immutable values; layers and images are objects with identity.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {

// Core Graphics colour: sRGB components and alpha, each 0..1.
struct CGColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  bool operator==(const CGColor&) const = default;
};

struct NSColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;

  static NSColor srgb(double red, double green, double blue, double alpha);
  static NSColor clear() { return {}; }
  CGColor cg_color() const { return {red, green, blue, alpha}; }
  bool operator==(const NSColor&) const = default;
};

enum class NSFontWeight { light, regular, medium, semibold, bold, heavy };
std::string_view to_string(NSFontWeight weight);

struct NSFont {
  double point_size = 0;
  NSFontWeight weight = NSFontWeight::regular;
  bool monospaced = false;

  static NSFont system_font(double size, NSFontWeight weight = NSFontWeight::regular);
  static NSFont monospaced_system_font(double size, NSFontWeight weight);
  bool operator==(const NSFont&) const = default;
};

// The QuartzCore layer of a layer-backed view: the properties the chrome paints with.
class CALayer : public NSObject {
 public:
  CALayer();
  std::optional<CGColor> background_color;
  double corner_radius = 0;
  bool masks_to_bounds = false;
  std::optional<CGColor> border_color;
  double border_width = 0;
  // 0 (invisible) to 1 (opaque): the layer and everything on it are composited at this opacity.
  double opacity = 1;
};

inline constexpr std::string_view NSAppearanceNameAqua = "NSAppearanceNameAqua";
inline constexpr std::string_view NSAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";
inline constexpr std::string_view NSAppearanceNameAccessibilityHighContrastAqua =
    "NSAppearanceNameAccessibilityHighContrastAqua";
inline constexpr std::string_view NSAppearanceNameAccessibilityHighContrastDarkAqua =
    "NSAppearanceNameAccessibilityHighContrastDarkAqua";

struct NSAppearance {
  std::string name;
  // `appearanceNamed:`: none for a name the system does not have.
  static std::optional<NSAppearance> named(std::string_view name);
  bool operator==(const NSAppearance&) const = default;
};

// Objects that take `setAppearance:` (the application, windows and views). An unset appearance
// follows the enclosing object, and at the top the system's.
class NSAppearanceCustomization {
 public:
  virtual ~NSAppearanceCustomization() = default;
  std::optional<NSAppearance> appearance;
  virtual NSAppearance effective_appearance() const = 0;
};

struct NSCursor {
  std::string name;
  static NSCursor arrow() { return {"arrow"}; }
  static NSCursor pointing_hand() { return {"pointingHand"}; }
  static NSCursor column_resize() { return {"columnResize"}; }
  static NSCursor i_beam() { return {"IBeam"}; }
  static NSCursor crosshair() { return {"crosshair"}; }
  static NSCursor open_hand() { return {"openHand"}; }
  static NSCursor closed_hand() { return {"closedHand"}; }
  static NSCursor operation_not_allowed() { return {"operationNotAllowed"}; }
  static NSCursor resize_left_right() { return {"resizeLeftRight"}; }
  static NSCursor resize_up_down() { return {"resizeUpDown"}; }
  bool operator==(const NSCursor&) const = default;
};

enum class NSImageSymbolScale { small = 1, medium = 2, large = 3 };

struct NSImageSymbolConfiguration {
  double point_size = 0;
  NSFontWeight weight = NSFontWeight::regular;
  NSImageSymbolScale scale = NSImageSymbolScale::medium;
  bool operator==(const NSImageSymbolConfiguration&) const = default;
};

class NSImage : public NSObject {
 public:
  NSImage();
  // `imageWithSystemSymbolName:accessibilityDescription:`: none when the system has no symbol of
  // that name.
  static Ref<NSImage> image_with_system_symbol_name(std::string_view name,
                                                    std::string_view accessibility_description);
  // `initWithData:` for PNG data: none when the data is not a PNG image.
  static Ref<NSImage> image_with_data(std::span<const uint8_t> data);

  // `imageWithSymbolConfiguration:`: a new symbol image; none for an image that is no symbol.
  Ref<NSImage> with_symbol_configuration(const NSImageSymbolConfiguration& configuration) const;

  std::optional<std::string> symbol_name;
  std::optional<NSImageSymbolConfiguration> symbol_configuration;
  std::string accessibility_description;
  bool is_template = false;
  NSSize size;
  // The bytes `initWithData:` was given, kept for drawing; none for symbol images.
  std::shared_ptr<const std::vector<uint8_t>> data;
};

// Every system symbol name this machine knows.
std::span<const std::string_view> system_symbol_names();

}  // namespace orbitnest::appkit
