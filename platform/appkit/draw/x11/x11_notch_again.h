#pragma once

// A wheel notch the toolkit window's Ctrl+wheel grab took, though Ctrl was no longer really down
// (a zoom key's grab held the keyboard as the notch was turned), is turned again through the X
// server, so that it goes where an unheld notch goes: to the engine's window under the pointer,
// the same way as the notches turned after it. The engine scrolls a notch of its window smoothly
// and one handed over another way at once, and a page moved at once while its smooth scroll runs
// is put back on the scroll's course: that notch would be lost.

#include <cstdint>

#include <xcb/xcb.h>

namespace orbitnest::appkit::draw::x11 {

class X11NotchAgain {
 public:
  explicit X11NotchAgain(xcb_connection_t* conn);

  // Turns the notch of wheel button `button` (4-7) again where the pointer is now; false when it
  // cannot go that way (no test extension on the server, or Ctrl is really down now, which would
  // make it a zoom) and must be handled where it came.
  bool turn(uint8_t button);
  // Whether the server can take notches turned again at all.
  bool available() const { return available_; }

 private:
  xcb_connection_t* conn_;
  xcb_window_t root_ = 0;
  bool available_ = false;
};

}  // namespace orbitnest::appkit::draw::x11
