/*
 * Records drawing calls as a flat list of `DrawCommand` values, which can be replayed onto another
 * canvas, printed as indented text, or compared with another list to find the area that must be
 * redrawn. Kinds share fields, so the recording methods, `replay`, `to_string` and `marks_of` must
 * agree on what a field holds for each kind. For the comparison, `changed_area` first tries the
 * lists command by command, then falls back to the stretch between their common start and common
 * end. Both ways track the translations in force, to turn local rectangles into window
 * coordinates.
 */
#include "platform/appkit/draw/display_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/base/text.h"

namespace orbitnest::appkit::draw {
namespace {

// Natural alignment prints as "left", so the text form does not tell the two apart.
std::string_view alignment_name(NSTextAlignment alignment) {
  switch (alignment) {
    case NSTextAlignment::center:
      return "center";
    case NSTextAlignment::right:
      return "right";
    case NSTextAlignment::justified:
      return "justified";
    case NSTextAlignment::left:
    case NSTextAlignment::natural:
      break;
  }
  return "left";
}

std::string font_text(const NSFont& font) {
  return fmt::format("{}{} {}", font.monospaced ? "mono " : "", font.point_size,
                     appkit::to_string(font.weight));
}

}  // namespace

// Five characters at 10 points measure 5 * 10 * 0.6 = 30 points, whatever the characters are.
double FixedPitchMeasurer::text_width(std::string_view text, const NSFont& font) const {
  return static_cast<double>(text::char_count(text)) * font.point_size * 0.6;
}

std::string to_string(const CGColor& color) {
  // Clamps before scaling, so a channel outside 0 to 1 still prints as two hex digits. Red 1,
  // green 0.5, blue 0 with alpha 0.25 gives "#FF8000/0.25", as 127.5 rounds to 128.
  const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  std::string out = fmt::format("#{:02X}{:02X}{:02X}", channel(color.red), channel(color.green), channel(color.blue));
  if (color.alpha < 1) out += fmt::format("/{:.2f}", color.alpha);
  return out;
}

std::string to_string(const DrawCommand& c) {
  using Kind = DrawCommand::Kind;
  const std::string rect = appkit::to_string(c.rect);
  switch (c.kind) {
    case Kind::save:
      return "save";
    case Kind::restore:
      return "restore";
    case Kind::translate:
      return fmt::format("translate {} {}", c.rect.x, c.rect.y);
    case Kind::clip:
      return c.radius > 0 ? fmt::format("clip {} r={}", rect, c.radius) : "clip " + rect;
    case Kind::begin_group:
      // `begin_group` keeps the opacity in `width`.
      return fmt::format("group opacity={}", c.width);
    case Kind::end_group:
      return "end group";
    case Kind::fill:
      return c.radius > 0 ? fmt::format("fill {} r={} {}", rect, c.radius, to_string(c.color))
                          : fmt::format("fill {} {}", rect, to_string(c.color));
    case Kind::stroke:
      return fmt::format("stroke {}{} w={} {}", rect, c.radius > 0 ? fmt::format(" r={}", c.radius) : "",
                         c.width, to_string(c.color));
    case Kind::line:
      return fmt::format("line ({}, {}) ({}, {}) w={} {}", c.rect.x, c.rect.y, c.rect.max_x(),
                         c.rect.max_y(), c.width, to_string(c.color));
    case Kind::text: {
      std::string out = fmt::format("text {} \"{}\" {} {} {}", rect, c.run.text, font_text(c.run.font),
                                    to_string(c.run.color), alignment_name(c.run.alignment));
      if (c.run.wrap == TextWrap::words) out += " wrap";
      if (c.run.max_lines > 0) out += fmt::format(" lines={}", c.run.max_lines);
      // Start, middle and end ellipses print the same word, so a test on the text cannot tell them
      // apart.
      if (c.run.ellipsis != TextEllipsis::none) out += " ellipsis";
      if (c.run.centered_vertically) out += " middle";
      return out;
    }
    case Kind::image: {
      std::string out = "image " + rect;
      // Only the size is printed, not the pixels; new pixels of the same size show up here only
      // through the generation.
      if (c.image.bitmap) out += fmt::format(" bitmap {}x{}", c.image.bitmap->width, c.image.bitmap->height);
      if (c.image.encoded) out += fmt::format(" png {} bytes", c.image.encoded->size());
      if (c.image.generation != 0) out += fmt::format(" #{}", c.image.generation);
      if (c.image.tint) out += " tint " + to_string(*c.image.tint);
      return out;
    }
    case Kind::symbol:
      // For a symbol, `radius` holds the point size.
      return fmt::format("symbol {} {} {} {} {}", rect, c.symbol, c.radius, appkit::to_string(c.weight),
                         to_string(c.color));
    case Kind::embedded_window:
      return fmt::format("embedded window {} {:#x}", rect, c.handle);
  }
  return "?";
}

void DisplayList::save() {
  commands_.push_back({.kind = DrawCommand::Kind::save});
}

void DisplayList::restore() {
  commands_.push_back({.kind = DrawCommand::Kind::restore});
}

void DisplayList::translate(double dx, double dy) {
  // A zero move is left out, so a view whose offset goes from 0 to 5 adds a command. The two lists
  // then differ in length, and `changed_area` cannot compare them side by side.
  if (dx == 0 && dy == 0) return;
  commands_.push_back({.kind = DrawCommand::Kind::translate, .rect = {dx, dy, 0, 0}});
}

void DisplayList::clip(NSRect rect, double radius) {
  commands_.push_back({.kind = DrawCommand::Kind::clip, .rect = rect, .radius = radius});
}

void DisplayList::begin_group(double opacity) {
  commands_.push_back({.kind = DrawCommand::Kind::begin_group, .width = opacity});
}

void DisplayList::end_group() {
  commands_.push_back({.kind = DrawCommand::Kind::end_group});
}

void DisplayList::fill_rect(NSRect rect, double radius, CGColor color) {
  commands_.push_back({.kind = DrawCommand::Kind::fill, .rect = rect, .radius = radius, .color = color});
}

void DisplayList::stroke_rect(NSRect rect, double radius, double width, CGColor color) {
  commands_.push_back(
      {.kind = DrawCommand::Kind::stroke, .rect = rect, .radius = radius, .width = width, .color = color});
}

void DisplayList::line(NSPoint from, NSPoint to, double width, CGColor color) {
  // The end point is kept as a signed extent: a line from (10, 5) to (4, 5) has width -6, and
  // `max_x()` gives back 4. Code that needs a proper box must normalise it first, as `marks_of`
  // does.
  commands_.push_back({.kind = DrawCommand::Kind::line,
                       .rect = {from.x, from.y, to.x - from.x, to.y - from.y},
                       .width = width,
                       .color = color});
}

void DisplayList::text(NSRect box, const TextRun& run) {
  commands_.push_back({.kind = DrawCommand::Kind::text, .rect = box, .run = run});
}

void DisplayList::image(NSRect rect, const ImageContent& content) {
  // Copying the content shares its pixels instead of duplicating them. Equality likewise compares
  // pointers, so pixels changed under the same object are noticed only if `generation` changes.
  commands_.push_back({.kind = DrawCommand::Kind::image, .rect = rect, .image = content});
}

void DisplayList::symbol(NSRect box, std::string_view name, double point_size, NSFontWeight weight,
                         CGColor color) {
  // The name is copied into a string because the view need not outlive the call, while the list
  // does.
  commands_.push_back({.kind = DrawCommand::Kind::symbol,
                       .rect = box,
                       .radius = point_size,
                       .color = color,
                       .symbol = std::string(name),
                       .weight = weight});
}

void DisplayList::embedded_window(NSRect rect, uint64_t handle) {
  commands_.push_back({.kind = DrawCommand::Kind::embedded_window, .rect = rect, .handle = handle});
}

void DisplayList::replay(Canvas& target) const {
  using Kind = DrawCommand::Kind;
  // Plays the commands in recorded order, since saves, clips and groups affect what follows. There
  // is no default case, so a kind added without a case here is silently not drawn; `to_string`,
  // `marks_of` and `follow` need a look as well.
  for (const DrawCommand& c : commands_) {
    switch (c.kind) {
      case Kind::save:
        target.save();
        break;
      case Kind::restore:
        target.restore();
        break;
      case Kind::translate:
        target.translate(c.rect.x, c.rect.y);
        break;
      case Kind::clip:
        target.clip(c.rect, c.radius);
        break;
      case Kind::begin_group:
        target.begin_group(c.width);
        break;
      case Kind::end_group:
        target.end_group();
        break;
      case Kind::fill:
        target.fill_rect(c.rect, c.radius, c.color);
        break;
      case Kind::stroke:
        target.stroke_rect(c.rect, c.radius, c.width, c.color);
        break;
      case Kind::line:
        target.line(c.rect.origin(), {c.rect.max_x(), c.rect.max_y()}, c.width, c.color);
        break;
      case Kind::text:
        target.text(c.rect, c.run);
        break;
      case Kind::image:
        target.image(c.rect, c.image);
        break;
      case Kind::symbol:
        target.symbol(c.rect, c.symbol, c.radius, c.weight, c.color);
        break;
      case Kind::embedded_window:
        target.embedded_window(c.rect, c.handle);
        break;
    }
  }
}

std::string DisplayList::to_text() const {
  std::string out;
  int depth = 0;
  for (const DrawCommand& c : commands_) {
    // Closing commands step out before they are printed and opening ones step in afterwards, so a
    // save and its restore line up with their contents two spaces deeper. The floor of 0 matters
    // for a surplus restore: a negative depth would become a huge length in the cast below.
    if (c.kind == DrawCommand::Kind::restore || c.kind == DrawCommand::Kind::end_group) depth = std::max(depth - 1, 0);
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + to_string(c) + "\n";
    if (c.kind == DrawCommand::Kind::save || c.kind == DrawCommand::Kind::begin_group) ++depth;
  }
  return out;
}

namespace {

NSRect outset(NSRect r, double dx, double dy) {
  return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy};
}

// An empty `a` means nothing has been collected yet, so the result is `b` itself rather than a
// union with a rectangle at the origin.
NSRect bounds_union(const std::optional<NSRect>& a, NSRect b) {
  if (!a) return b;
  const double x = std::min(a->x, b.x), y = std::min(a->y, b.y);
  return {x, y, std::max(a->max_x(), b.max_x()) - x, std::max(a->max_y(), b.max_y()) - y};
}

// Where a drawing command can leave marks, in its own coordinates; none for the commands that
// change how later ones draw.
std::optional<NSRect> marks_of(const DrawCommand& c, NSSize size) {
  using Kind = DrawCommand::Kind;
  switch (c.kind) {
    case Kind::fill:
    case Kind::image:
      return c.rect;
    case Kind::stroke:
      // The border lies inside the edge, so growing by its width only adds margin for edge pixels.
      return outset(c.rect, c.width, c.width);
    // Normalises lines drawn leftwards or upwards, whose extents are negative. From (10, 5) to (4,
    // 5) at width 2, the box is x 4, y 5, 6 wide and 0 high; grown by 3 it becomes x 1, y 2, 12
    // wide and 6 high.
    case Kind::line: {
      const NSRect box{std::min(c.rect.x, c.rect.max_x()), std::min(c.rect.y, c.rect.max_y()), std::abs(c.rect.width),
                       std::abs(c.rect.height)};
      return outset(box, c.width + 1, c.width + 1);
    }
    // The band is three window widths wide so that it still spans the window after a translation
    // of up to one width either way. In a window 800 wide it runs from -800 to 1600; moved by 300
    // it runs from -500 to 1900.
    case Kind::text:
      // Text that neither wraps nor ends in an ellipsis may run past its box sideways.
      return NSRect{-size.width, c.rect.y - 4, 3 * size.width, c.rect.height + 8};
    case Kind::symbol:
      // A glyph is sized by its point size, not by its box, so it may reach past a small box.
      return outset(c.rect, c.radius + 2, c.radius + 2);
    // An embedded window ends up here too. `add_marks_of_run` therefore supplies its rectangle
    // itself, and `changed_side_by_side` gives up when one differs.
    default:
      return std::nullopt;
  }
}

// The commands that shape how the ones after them draw, in force at some point of a list: the
// saves and groups begun and not ended, and the translations and clips within them. Two lists
// whose commands from some point on are the same draw them the same where these are the same.
using DrawingState = std::vector<DrawCommand>;

void follow(const DrawCommand& c, DrawingState& state) {
  using Kind = DrawCommand::Kind;
  switch (c.kind) {
    case Kind::save:
    case Kind::begin_group:
    case Kind::translate:
    case Kind::clip:
      state.push_back(c);
      break;
    case Kind::restore:
    case Kind::end_group: {
      // Closing drops everything back to and including the matching opener: after save, translate,
      // clip, a restore leaves the state as it was before the save. Without a matching opener the
      // state ends up empty.
      const Kind begun = c.kind == Kind::restore ? Kind::save : Kind::begin_group;
      while (!state.empty()) {
        const Kind popped = state.back().kind;
        state.pop_back();
        if (popped == begun) break;
      }
      break;
    }
    default:
      break;
  }
}

// Sums the translations still in force, as `follow` has already removed those that were closed:
// (10, 20) and then (5, 0) give (15, 20).
NSPoint offset_of(const DrawingState& state) {
  NSPoint offset{0, 0};
  for (const DrawCommand& c : state) {
    if (c.kind == DrawCommand::Kind::translate) offset = {offset.x + c.rect.x, offset.y + c.rect.y};
  }
  return offset;
}

// Adds to `area` where the commands [from, to) of `commands`, drawn from `state`, may leave marks
// (a clip only narrows them), and leaves `state` as they leave it.
void add_marks_of_run(const std::vector<DrawCommand>& commands, std::size_t from, std::size_t to,
                      NSSize size, DrawingState& state, std::optional<NSRect>& area) {
  for (std::size_t i = from; i < to; ++i) {
    const DrawCommand& c = commands[i];
    const std::optional<NSRect> marks =
        c.kind == DrawCommand::Kind::embedded_window ? std::optional<NSRect>(c.rect) : marks_of(c, size);
    if (marks) {
      // Marks are local to the translations around them; adding the offset puts them in window
      // coordinates, where marks from different views can be joined.
      const NSPoint offset = offset_of(state);
      area = bounds_union(area, {marks->x + offset.x, marks->y + offset.y, marks->width, marks->height});
    }
    follow(c, state);
  }
}

// The commands that differ side by side, in lists of one structure; none when the structure
// differs.
std::optional<std::optional<NSRect>> changed_side_by_side(const std::vector<DrawCommand>& a,
                                                          const std::vector<DrawCommand>& b, NSSize size) {
  // The two layers of the result mean different things: an empty outer value says the lists cannot
  // be compared this way, while an empty inner one says no drawing differs.
  if (a.size() != b.size()) return std::nullopt;
  DrawingState state;
  std::optional<NSRect> area;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const DrawCommand& x = a[i];
    const DrawCommand& y = b[i];
    if (x.kind != y.kind) return std::nullopt;
    const std::optional<NSRect> marks = marks_of(x, size);
    if (!marks) {
      // A changed translation, clip or group affects the commands after it, so comparing single
      // rectangles would miss them. Because differing ones end the comparison, one `state` serves
      // both lists.
      if (!(x == y)) return std::nullopt;
      follow(x, state);
      continue;
    }
    if (x == y) continue;
    const NSPoint offset = offset_of(state);
    // Takes the old place as well as the new, since the old marks must be painted over: a fill 10
    // wide moved from x 0 to x 50 gives 0 to 60. `marks_of(y)` has a value here because that
    // depends only on the kind, which is equal.
    for (NSRect r : {*marks, *marks_of(y, size)})
      area = bounds_union(area, {r.x + offset.x, r.y + offset.y, r.width, r.height});
  }
  return area;
}

}  // namespace

// Gives the part of the window to redraw to get from `before` to `after`, or none when nothing
// inside the window can differ. The area may be larger than the real change, as clips are ignored
// and margins added. One `size` bounds both lists, so they should come from the same window size.
std::optional<NSRect> changed_area(const DisplayList& before, const DisplayList& after, NSSize size) {
  const NSRect whole{0, 0, size.width, size.height};
  const auto& a = before.commands();
  const auto& b = after.commands();
  std::optional<NSRect> area;
  if (auto side_by_side = changed_side_by_side(a, b, size)) {
    area = *side_by_side;
  } else {
    // Commands added, taken away or nested otherwise (a tab's hover, another tab chosen): what
    // lies between the commands the two share at their starts and at their ends, when both leave
    // the commands at the end to draw in the same state.
    std::size_t first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
    // The common end must not overlap the common start. With two equal commands before and three
    // after, `first` is 2 and nothing remains of the shorter list, so `last` stays 0 and the
    // changed run is just the third command.
    std::size_t last = 0;
    while (last < a.size() - first && last < b.size() - first &&
           a[a.size() - 1 - last] == b[b.size() - 1 - last])
      ++last;
    DrawingState state_a;
    for (std::size_t i = 0; i < first; ++i) follow(a[i], state_a);
    // Copied before either run is followed, since both lists reach `first` in the same state.
    DrawingState state_b = state_a;
    // Both runs feed the same area: the old one for marks to be removed, the new one for marks to
    // be added.
    add_marks_of_run(a, first, a.size() - last, size, state_a, area);
    add_marks_of_run(b, first, b.size() - last, size, state_b, area);
    // The shared commands at the end would then draw under another translation, clip or group, for
    // instance after an added translate that no restore closes, so they may change anywhere in the
    // window.
    if (state_a != state_b) return whole;
  }
  // Reached without an area when the lists are equal or when the differing commands draw nothing,
  // such as an added save and restore with nothing between them.
  if (!area) return std::nullopt;
  // Trims the margins and the wide text bands to the window; a change lying wholly outside it
  // counts as none.
  const NSRect clipped = intersection(*area, whole);
  if (clipped.width <= 0 || clipped.height <= 0) return std::nullopt;
  return clipped;
}

}  // namespace orbitnest::appkit::draw
