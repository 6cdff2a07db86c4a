#pragma once

// The window side's frame clock: while the toolkit has a display (a desktop, or window images
// asked for), a task on the user-interface thread runs the toolkit's display frame about sixty
// times a second. Without one, nothing is scheduled.

namespace orbitnest::mac {

// Starts the clock when the toolkit has a display; false when it has none.
bool start_display_frames();

}  // namespace orbitnest::mac
