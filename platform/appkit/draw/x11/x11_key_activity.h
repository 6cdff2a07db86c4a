#pragma once

// The person's keyboard across the whole X display. Keys typed into another program's window (a
// page's field, which the engine's own window takes) never reach the toolkit, yet a question the
// toolkit puts up must know whether the person is typing somewhere right now. The X input
// extension's raw key events tell every press on the root window, whoever has the keyboard; the
// keys held down now come from the server's key map, and the raw events' times say when Ctrl was
// really down. Without the extension only the held keys are known.

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "platform/appkit/draw/x11/x11_key_history.h"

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
  // The keys that are Ctrl in the layout in force.
  void set_control_keys(std::vector<uint8_t> keycodes) { control_.follow(std::move(keycodes)); }
  // Whether Ctrl was down at `time` of the server's clock, as far as the raw events read so far
  // tell; none when they tell nothing.
  std::optional<bool> control_down_at(uint32_t time) const { return control_.down_at(time); }

 private:
  xcb_connection_t* conn_;
  uint8_t opcode_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_press_;
  KeyHistory control_;
};

}  // namespace orbitnest::appkit::draw::x11
