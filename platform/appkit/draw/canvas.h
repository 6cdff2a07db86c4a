#pragma once

// The toolkit's drawing interface: what a view may ask of the surface it is drawn on. Coordinates
// are points with the origin at the top left and y growing downwards; the surface maps points to
// pixels by its own scale. Implementations: the display list (which records the calls, and prints
// them as text for tests) and the raster backend in `draw/cairo/`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"

namespace orbitnest::appkit::draw {

// Decoded pixels: premultiplied ARGB in native-endian 32-bit words, rows top to bottom without
// padding, as Cairo's ARGB32 image surfaces hold them.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// An image to draw: encoded PNG bytes (as an NSImage keeps them), or pixels already decoded (the
// engine's page frames). `generation` changes whenever the pixels change under the same object.
struct ImageContent {
  std::shared_ptr<const std::vector<uint8_t>> encoded;
  std::shared_ptr<const Bitmap> bitmap;
  uint64_t generation = 0;
  // Template images are drawn as a mask in this colour.
  std::optional<CGColor> tint;
  bool operator==(const ImageContent&) const = default;
};

enum class TextWrap { single_line, words };
enum class TextEllipsis { none, start, middle, end };

// One run of text in one font and colour, laid out inside a box.
struct TextRun {
  std::string text;
  NSFont font;
  CGColor color;
  NSTextAlignment alignment = NSTextAlignment::left;
  TextWrap wrap = TextWrap::single_line;
  TextEllipsis ellipsis = TextEllipsis::none;
  // 0: as many lines as fit.
  int max_lines = 0;
  // The box's vertical middle instead of its top.
  bool centered_vertically = false;
  bool operator==(const TextRun&) const = default;
};

// Measures text as the raster backend lays it out, so caret positions and scrolling agree with
// the pixels.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The width of a single line and the height of one line of the font.
  virtual double text_width(std::string_view text, const NSFont& font) const = 0;
  virtual double line_height(const NSFont& font) const = 0;
};

// A fixed-pitch stand-in (0.6 em per character, 1.2 em lines) for tests that check drawing as
// text and must not depend on installed fonts.
class FixedPitchMeasurer : public TextMeasurer {
 public:
  double text_width(std::string_view text, const NSFont& font) const override;
  double line_height(const NSFont& font) const override { return font.point_size * 1.2; }
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // The state stack: translation, clip and group nesting.
  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void translate(double dx, double dy) = 0;
  // Intersects the clip with the rectangle, its corners rounded by the radius.
  virtual void clip(NSRect rect, double radius) = 0;
  // Everything drawn until the matching `end_group` is composited at once with the opacity.
  virtual void begin_group(double opacity) = 0;
  virtual void end_group() = 0;

  virtual void fill_rect(NSRect rect, double radius, CGColor color) = 0;
  // A border inside the rectangle's edge, as a layer's border is drawn.
  virtual void stroke_rect(NSRect rect, double radius, double width, CGColor color) = 0;
  // A straight line of the width between two points.
  virtual void line(NSPoint from, NSPoint to, double width, CGColor color) = 0;
  virtual void text(NSRect box, const TextRun& run) = 0;
  // The image scaled into the rectangle.
  virtual void image(NSRect rect, const ImageContent& content) = 0;
  // A system symbol by its name, centred in the box at the point size. A name without a glyph
  // draws a visible stand-in (a crossed box), never nothing.
  virtual void symbol(NSRect box, std::string_view name, double point_size, NSFontWeight weight,
                      CGColor color) = 0;
  // Where a window another program draws (the engine's page) is shown, above what was drawn
  // before and below what comes after. Surfaces of pixels only leave what lies below.
  virtual void embedded_window(NSRect rect, uint64_t handle) {
    (void)rect;
    (void)handle;
  }
};

std::string to_string(const CGColor& color);

}  // namespace orbitnest::appkit::draw
