#include "platform/appkit/draw/embedded_windows.h"

#include <algorithm>
#include <cmath>

namespace orbitnest::appkit::draw {

namespace {

EmbeddedWindowHost* g_host = nullptr;

NSRect outset(NSRect r, double d) {
  return {r.x - d, r.y - d, r.width + 2 * d, r.height + 2 * d};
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
      return {
          {r.x, r.y, r.width, band},
          {r.x, r.max_y() - band, r.width, band},
          {r.x, r.y, band, r.height},
          {r.max_x() - band, r.y, band, r.height},
          {r.x, r.y, corner, corner},
          {r.max_x() - corner, r.y, corner, corner},
          {r.x, r.max_y() - corner, corner, corner},
          {r.max_x() - corner, r.max_y() - corner, corner, corner},
      };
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

EmbeddedWindowHost* embedded_window_host() {
  return g_host;
}

void set_embedded_window_host(EmbeddedWindowHost* host) {
  g_host = host;
}

}  // namespace orbitnest::appkit::draw
