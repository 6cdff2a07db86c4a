#pragma once

// Windows another program draws (the engine's own page windows) shown inside toolkit windows. A
// view marks the place with `Canvas::embedded_window`; the desktop presenter puts the real
// window there, above the toolkit window's drawing, and leaves out the parts that later drawing
// (a find bar, a toast, a pill) covers, so that those stay visible. The other program then draws
// at its own frame rate and takes its input directly. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/draw/display_list.h"
#include "platform/appkit/draw/kept_picture.h"

namespace orbitnest::appkit::draw {

// One embedded window in a toolkit window's drawing, in the window's top-left point coordinates.
struct EmbeddedPlacement {
  uint64_t handle = 0;
  // Where the window goes, and the part of it the clip leaves visible.
  NSRect frame;
  NSRect visible;
  // Parts of `visible` that later drawing covers.
  std::vector<NSRect> covered;
  bool operator==(const EmbeddedPlacement&) const = default;
};

// The embedded windows of a toolkit window's display list, bottom to top.
std::vector<EmbeddedPlacement> embedded_placements(const DisplayList& list);
// The parts of an embedded window in sight: its visible part less what is drawn over it.
std::vector<NSRect> uncovered_parts(const EmbeddedPlacement& placement);

// What a window that may be embedded is known by when it is looked for.
struct EmbeddedWindowQuery {
  // The process that made it.
  int pid = 0;
  // The beginning of its title; empty for any window of the process nobody took yet (its title
  // may be anything, as a page opened by another page has).
  std::string title_prefix;
  // Without a title: the window roles (WM_WINDOW_ROLE) it may have; empty for any.
  std::vector<std::string> roles;
};

class EmbeddedWindowHost {
 public:
  virtual ~EmbeddedWindowHost() = default;

  // Looks for a top-level window that answers `query`, now and as windows appear or change their
  // titles. `found` runs once: with the window's handle when one was found (it is then taken,
  // hidden until a view shows it), or with 0 once `timeout` has passed.
  virtual void find_window(const EmbeddedWindowQuery& query,
                           std::chrono::milliseconds timeout,
                           std::function<void(uint64_t handle)> found) = 0;
  // Gives the keyboard to the window (when its toolkit window has it, or as soon as it gets it),
  // or takes it back for the toolkit window.
  virtual void focus_window(uint64_t handle, bool focus) = 0;
  // Stops showing the window; the other program keeps it.
  virtual void release_window(uint64_t handle) = 0;
  // What the window shows now, in device pixels; none while it is not on the screen.
  virtual std::shared_ptr<const Bitmap> picture_of(uint64_t handle) = 0;
  // While held, the window's program is told the window is in sight even where no view shows
  // it: its page stays visible to itself behind a toolkit dialog that stands in front of it.
  // Let go, a window no view shows is told it is out of sight at the next placement.
  virtual void hold_in_sight(uint64_t handle, bool hold) = 0;
  // Covers the window, while it is in sight, with the picture it shows now (kept by the X server,
  // drawn by it at once), or takes that cover away: what the other program draws meanwhile (a
  // page it is switching to, not drawn yet) is not seen until the cover goes. The program is told
  // all the while that its window is in sight. Covering a covered window keeps the first picture.
  virtual void cover_window(uint64_t /*handle*/, bool /*cover*/) {}
  // Takes a picture of what the window shows now and hands it to `kept`, on another thread, once
  // it is kept (none when it could not be had after all). False, and `kept` never runs, when the
  // window is not wholly in sight as its program drew it (covered, drawn over, partly off the
  // screen or under another window) or no picture can be taken now.
  virtual bool keep_picture(uint64_t /*handle*/,
                            std::function<void(std::shared_ptr<const KeptPicture>)> /*kept*/) {
    return false;
  }
  // Covers the window as `cover_window` does, with `picture` instead of what it shows now (a
  // cover already over it gives way); false, and nothing changes, when the picture is not of the
  // window's size now or cannot be shown.
  virtual bool cover_window_with(uint64_t /*handle*/, const KeptPicture& /*picture*/) {
    return false;
  }
  // A window of the other program is on its way (a page being made for the key just typed). The
  // keys typed after that key wait until the window is out of sight: as it appears, a window
  // manager or its program may give it the keyboard, and they would go to it.
  virtual void expect_window() {}
  // Something of the other program's is appearing inside its window that has the keyboard (a
  // dialog over a page, shown under the person's typing): until `until`, the keys typed come to
  // the toolkit window that has the keyboard instead, where the toolkit decides what they were
  // meant for; then they go to the window again. A time already past lets them go at once.
  // Nothing when none of the other program's windows has the keyboard.
  virtual void keep_keys_until(std::chrono::steady_clock::time_point /*until*/) {}
  // The other program is asked to bring the window forward (one of its tabs is shown in it). As
  // it does, it may take the keyboard for the window by itself, and a busy machine's program
  // does so late, under the person's typing. While the toolkit window that shows it has the
  // keyboard and the window is not to have it, the keys typed come to the toolkit window from
  // now until the program has answered (`activation_answered`) and its taking of the keyboard,
  // if any, was undone; then they go where the keyboard is again.
  virtual void expect_activation(uint64_t /*handle*/) {}
  virtual void activation_answered(uint64_t /*handle*/) {}

  // The window went away (its program closed or replaced it).
  std::function<void(uint64_t handle)> on_window_lost;
  // The window took the keyboard by itself (a click on it).
  std::function<void(uint64_t handle)> on_window_focused;
  // The window went out of sight (its view hid, or it was taken and waits for one).
  std::function<void(uint64_t handle)> on_window_hidden;
};

// The other program is asked to draw a page at a new scale (its zoom changed) and its page
// does not show it yet. A notch of the wheel that reaches its window meanwhile is scrolled at the
// old scale, and the new one, landing under that scroll, cuts it short: the notches the toolkit
// turns again for the other program's windows wait until the page shows the latest scale asked
// for, or `wait` is over (an engine that never says so still gets them). Any thread.
//
// expect_rescale returns the rescale's number; rescale_shown(number) says the page shows it,
// which ends the wait for it and for every rescale asked before it.
uint64_t expect_rescale(std::chrono::milliseconds wait);
void rescale_shown(uint64_t rescale);
bool rescale_awaited();

// The desktop's host; none without one (no X server, window images only).
EmbeddedWindowHost* embedded_window_host();
void set_embedded_window_host(EmbeddedWindowHost* host);

}  // namespace orbitnest::appkit::draw
