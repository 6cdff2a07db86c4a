#pragma once

// How a modal loop (a menu, an alert, a file chooser) waits between its turns: asleep until the
// display has input, another thread has news for the session (a launch handed over, a quit from
// outside) or the display's next deadline comes, so an open menu or question that nothing
// happens to costs nothing. A drawing still to be done brings the loop back within a frame.

#include <cstdint>

#include "platform/appkit/draw/display.h"

namespace orbitnest::appkit::draw {

// Wakes the modal loop waiting now, or makes its next wait return at once. Any thread; safe in
// a signal handler.
void wake_modal_loop();

// Sleeps until one of the above; main thread.
void wait_for_modal_input(Display& display);

// What the waits did since the process started: how many there were, and how many ended by
// their time running out rather than by input or a wake.
struct ModalWaitCounts {
  std::uint64_t waits = 0;
  std::uint64_t timed_out = 0;
};
ModalWaitCounts modal_wait_counts();

}  // namespace orbitnest::appkit::draw
