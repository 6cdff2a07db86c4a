#pragma once

// The person's keyboard across the whole X display. Keys typed into another program's window (a
// page's field, which the engine's own window takes) never reach the toolkit, yet a question the
// toolkit puts up must know whether the person is typing somewhere right now. The X input
// extension's raw key events tell every press on the root window, whoever has the keyboard; the
// keys held down now come from the server's key map. Without the extension only the held keys
// are known.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace orbitnest::appkit::draw::x11 {

class X11KeyActivity {
 public:
  // Asks the server for raw key presses on `root`.
  X11KeyActivity(xcb_connection_t* conn, xcb_window_t root);

  // Takes the event when it is a raw key event; true when it was.
  bool handle(const xcb_generic_event_t* event);
  // When a key was last pressed anywhere on the display, as far as the extension told.
  std::optional<std::chrono::steady_clock::time_point> last_press() const { return last_press_; }
  // The X key codes held down now (a round trip to the server).
  std::vector<uint8_t> held_keys() const;

 private:
  xcb_connection_t* conn_;
  uint8_t opcode_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_press_;
};

}  // namespace orbitnest::appkit::draw::x11
