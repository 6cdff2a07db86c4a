#pragma once

// For the backends that keep Cairo surfaces of their own (the X11 windows' backing images):
// drawing a display list onto one, limited to a part of it. Only the backend folders include it.

#include <cairo.h>

#include "platform/appkit/draw/display_list.h"

namespace orbitnest::appkit::draw {

// Replays `list` onto `surface` at `scale` pixels per point, within `area` (points) only: the
// area is first filled with `backdrop`, then drawn over.
void replay_on_surface(const DisplayList& list, cairo_surface_t* surface, double scale, NSRect area,
                       CGColor backdrop);

}  // namespace orbitnest::appkit::draw
