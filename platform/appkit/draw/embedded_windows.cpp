#include "platform/appkit/draw/embedded_windows.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orbitnest::appkit::draw {

namespace {

EmbeddedWindowHost* g_host = nullptr;

NSRect outset(NSRect r, double d) {
  return {r.x - d, r.y - d, r.width + 2 * d, r.height + 2 * d};
}

// The marks of a rounded border's corner, a `size` square with its outer corner at (x, y), `dx`
// and `dy` pointing inwards: row by row, what lies outside the border's inner edge (the border
// itself, and the corner beyond its curve), so the page inside shows right up to the border.
void add_corner_marks(std::vector<NSRect>& out, double x, double y, int dx, int dy, double size,
                      double radius, double band) {
  const double inner = std::max(radius - band, 0.0);
  NSRect strip{0, 0, 0, 0};
  for (double row = 0; row < size; row += 1) {
    const double height = std::min(1.0, size - row);
    // The row's edge farthest from the curve's centre reaches furthest along it.
    const double from_centre = radius - row;
    double width = size;
    if (from_centre < inner)
      width = std::min(size, std::ceil(radius - std::sqrt(inner * inner - from_centre * from_centre)));
    const NSRect piece{dx > 0 ? x : x - width, dy > 0 ? y + row : y - row - height, width, height};
    if (strip.width == width && strip.height > 0) {
      strip.height += height;
      if (dy < 0)
        strip.y = piece.y;
    } else {
      if (strip.height > 0 && strip.width > 0)
        out.push_back(strip);
      strip = piece;
    }
  }
  if (strip.height > 0 && strip.width > 0)
    out.push_back(strip);
}

// Where a command leaves marks, in its own coordinates; none for those that draw nothing. A
// border marks only its edges and rounded corners (a panel's outline drawn after its content
// leaves the page inside it in sight).
std::vector<NSRect> marks(const DrawCommand& c) {
  using Kind = DrawCommand::Kind;
  switch (c.kind) {
    case Kind::fill:
    case Kind::image:
    case Kind::text:
      return {c.rect};
    case Kind::stroke: {
      const NSRect& r = c.rect;
      const double band = c.width;
      const double corner = std::max(c.radius, band);
      if (band <= 0)
        return {};
      if (2 * corner >= r.width || 2 * corner >= r.height)
        return {r};
      std::vector<NSRect> out = {
          {r.x, r.y, r.width, band},
          {r.x, r.max_y() - band, r.width, band},
          {r.x, r.y, band, r.height},
          {r.max_x() - band, r.y, band, r.height},
      };
      add_corner_marks(out, r.x, r.y, 1, 1, corner, c.radius, band);
      add_corner_marks(out, r.max_x(), r.y, -1, 1, corner, c.radius, band);
      add_corner_marks(out, r.x, r.max_y(), 1, -1, corner, c.radius, band);
      add_corner_marks(out, r.max_x(), r.max_y(), -1, -1, corner, c.radius, band);
      return out;
    }
    case Kind::line: {
      const NSRect box{std::min(c.rect.x, c.rect.max_x()), std::min(c.rect.y, c.rect.max_y()),
                       std::abs(c.rect.width), std::abs(c.rect.height)};
      return {outset(box, c.width)};
    }
    case Kind::symbol:
      return {outset(c.rect, 1)};
    case Kind::embedded_window:
      return {c.rect};
    default:
      return {};
  }
}

struct DrawState {
  NSPoint offset;
  std::optional<NSRect> clip;
};

NSRect moved(NSRect r, NSPoint by) {
  return {r.x + by.x, r.y + by.y, r.width, r.height};
}

// Rectangles covering `area` less `hole`.
std::vector<NSRect> subtract(const NSRect& area, const NSRect& hole) {
  const NSRect cut = intersection(area, hole);
  if (cut.is_empty())
    return {area};
  std::vector<NSRect> out;
  if (cut.y > area.y)
    out.push_back({area.x, area.y, area.width, cut.y - area.y});
  if (cut.max_y() < area.max_y())
    out.push_back({area.x, cut.max_y(), area.width, area.max_y() - cut.max_y()});
  if (cut.x > area.x)
    out.push_back({area.x, cut.y, cut.x - area.x, cut.height});
  if (cut.max_x() < area.max_x())
    out.push_back({cut.max_x(), cut.y, area.max_x() - cut.max_x(), cut.height});
  return out;
}

}  // namespace

std::vector<EmbeddedPlacement> embedded_placements(const DisplayList& list) {
  std::vector<EmbeddedPlacement> out;
  std::vector<DrawState> saved;
  DrawState now;
  for (const DrawCommand& c : list.commands()) {
    using Kind = DrawCommand::Kind;
    switch (c.kind) {
      case Kind::save:
      case Kind::begin_group:
        saved.push_back(now);
        continue;
      case Kind::restore:
      case Kind::end_group:
        if (!saved.empty()) {
          now = saved.back();
          saved.pop_back();
        }
        continue;
      case Kind::translate:
        now.offset = {now.offset.x + c.rect.x, now.offset.y + c.rect.y};
        continue;
      case Kind::clip: {
        const NSRect r = moved(c.rect, now.offset);
        now.clip = now.clip ? intersection(*now.clip, r) : r;
        continue;
      }
      default:
        break;
    }
    for (const NSRect& area : marks(c)) {
      NSRect drawn = moved(area, now.offset);
      if (now.clip)
        drawn = intersection(drawn, *now.clip);
      if (drawn.is_empty())
        continue;
      // What is drawn now covers every embedded window below it.
      for (EmbeddedPlacement& below : out) {
        const NSRect over = intersection(drawn, below.visible);
        if (!over.is_empty())
          below.covered.push_back(over);
      }
      if (c.kind == Kind::embedded_window) {
        out.push_back({.handle = c.handle, .frame = moved(c.rect, now.offset), .visible = drawn});
      }
    }
  }
  return out;
}

std::vector<NSRect> uncovered_parts(const EmbeddedPlacement& placement) {
  std::vector<NSRect> region = {placement.visible};
  for (const NSRect& hole : placement.covered) {
    std::vector<NSRect> next;
    for (const NSRect& r : region) {
      for (const NSRect& piece : subtract(r, hole))
        next.push_back(piece);
    }
    region = std::move(next);
  }
  return region;
}

namespace {

// The latest rescale asked for, the latest one the page showed, and when the wait for the latest
// asked ends.
std::atomic<uint64_t> g_rescale_asked{0};
std::atomic<uint64_t> g_rescale_shown{0};
std::atomic<int64_t> g_rescale_wait_ends{0};

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

uint64_t expect_rescale(std::chrono::milliseconds wait) {
  g_rescale_wait_ends = steady_ms() + wait.count();
  return ++g_rescale_asked;
}

void rescale_shown(uint64_t rescale) {
  uint64_t shown = g_rescale_shown.load();
  while (shown < rescale && !g_rescale_shown.compare_exchange_weak(shown, rescale)) {
  }
}

bool rescale_awaited() {
  return g_rescale_shown.load() < g_rescale_asked.load() && steady_ms() < g_rescale_wait_ends.load();
}

EmbeddedWindowHost* embedded_window_host() {
  return g_host;
}

void set_embedded_window_host(EmbeddedWindowHost* host) {
  g_host = host;
}

}  // namespace orbitnest::appkit::draw
