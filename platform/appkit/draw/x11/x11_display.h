#pragma once

// The desktop presenter: each visible toolkit window becomes an X11 window (titled windows get
// the window manager's frame and title, borderless ones float over their parent without one),
// shows the window's drawing, and hands X input back to the toolkit as events through
// `NSApplication::send_event`, the same path the tests use. Moving, resizing and closing by the
// user reach the window as `set_frame` and `perform_close`; keyboard focus makes the key window.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/draw/display.h"
#include "platform/base/result.h"

namespace orbitnest::appkit::draw::x11 {

class X11Display : public WindowPresenter {
 public:
  // Connects to the X server named `display_name` ("" for $DISPLAY) and takes its screen's size,
  // drawing at `scale` device pixels per point (0: as `kScaleVariable` says).
  static Result<std::shared_ptr<X11Display>> connect(const std::string& display_name = "", double scale = 0);
  ~X11Display() override;

  void present(NSWindow& window, const DisplayList& list) override;
  void window_gone(const NSWindow* window) override;
  bool pump_input() override;
  int input_descriptor() const override;
  bool wants_frame() override;
  std::optional<std::chrono::steady_clock::time_point> next_deadline() const override;
  KeyboardActivity keyboard_activity() override;

  // Whether the desktop's input method takes the keys typed into the window's fields.
  bool input_method_listens(const NSWindow* window) const;

  // The X window showing a toolkit window; 0 when it has none.
  uint32_t x_window_for(const NSWindow* window) const;

  struct State;
  explicit X11Display(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orbitnest::appkit::draw::x11
