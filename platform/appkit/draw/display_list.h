#pragma once

// A recording canvas: the calls made on it, kept in order, printable one line per call (the form
// tests compare) and replayable on another canvas. The display pass records each window into one
// and compares it with the last frame's, so an unchanged window is not drawn again.

#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/draw/canvas.h"

namespace orbitnest::appkit::draw {

struct DrawCommand {
  enum class Kind {
    save, restore, translate, clip, begin_group, end_group, fill, stroke, line, text, image, symbol, embedded_window
  };
  Kind kind = Kind::save;
  // The rectangle, box or line (from = origin, to = x + width, y + height); the translation in x, y.
  NSRect rect;
  // Corner radius, or the symbol's point size.
  double radius = 0;
  // Border or line width, or the group's opacity.
  double width = 0;
  CGColor color;
  TextRun run;
  ImageContent image;
  std::string symbol;
  NSFontWeight weight = NSFontWeight::regular;
  // The embedded window's handle.
  uint64_t handle = 0;
  bool operator==(const DrawCommand&) const = default;
};

// One line per command, e.g. `fill (0, 0, 28, 28) r=6 #E2DFD7`. Images print their size in
// pixels when known and their generation, never their bytes.
std::string to_string(const DrawCommand& command);

class DisplayList : public Canvas {
 public:
  void save() override;
  void restore() override;
  void translate(double dx, double dy) override;
  void clip(NSRect rect, double radius) override;
  void begin_group(double opacity) override;
  void end_group() override;
  void fill_rect(NSRect rect, double radius, CGColor color) override;
  void stroke_rect(NSRect rect, double radius, double width, CGColor color) override;
  void line(NSPoint from, NSPoint to, double width, CGColor color) override;
  void text(NSRect box, const TextRun& run) override;
  void image(NSRect rect, const ImageContent& content) override;
  void symbol(NSRect box, std::string_view name, double point_size, NSFontWeight weight,
              CGColor color) override;
  void embedded_window(NSRect rect, uint64_t handle) override;

  const std::vector<DrawCommand>& commands() const { return commands_; }
  void replay(Canvas& target) const;
  // Every command, one per line, indented by the save depth.
  std::string to_text() const;
  bool operator==(const DisplayList& other) const { return commands_ == other.commands_; }

 private:
  std::vector<DrawCommand> commands_;
};

// The part of a window of `size` points that must be drawn again to turn `before` into `after`,
// in the window's top-left point coordinates: none when they are the same, the whole window when
// their structure differs (other saves, translations, clips or groups), else the bounds of the
// commands that differ (with room for what draws past its box: strokes, glyphs).
std::optional<NSRect> changed_area(const DisplayList& before, const DisplayList& after, NSSize size);

}  // namespace orbitnest::appkit::draw
