#pragma once

// The engine's own notices over its windows ("Download started. To see it, press Esc", "To exit
// full screen, press Esc"): override-redirect windows of the notification type, which no switch
// or preference of the engine turns off. The browser shows downloads and full screen its own way,
// so these are moved into a parking window of ours as they appear, where they stay mapped but
// never visible, before the engine draws them. Only the windows of the processes whose page
// windows are looked for are touched; menus and lists of the engine (a <select>'s) are of other
// types and stay. Main thread only, driven by the embedded-window host's events.

#include <cstdint>
#include <set>

#include <xcb/xcb.h>

namespace orbitnest::appkit::draw::x11 {

class EngineNotices {
 public:
  // Windows of this connection (the toolkit's own menus among them) are never touched.
  EngineNotices(xcb_connection_t* conn, xcb_window_t root, xcb_window_t parking);

  // The engine runs as this process.
  void watch_process(int pid) { pids_.insert(pid); }
  // Handles the root's notices about other programs' windows; true when the event was about a
  // window this keeps out of sight or may have to.
  bool handle(const xcb_generic_event_t* event);

 private:
  // Parks it when it is one of the engine's notices; `watch` asks to hear of its properties.
  void check(xcb_window_t window, bool watch);

  xcb_connection_t* conn_;
  xcb_window_t root_;
  xcb_window_t parking_;
  uint32_t own_id_base_ = 0, own_id_mask_ = 0;
  xcb_atom_t net_wm_pid_ = 0, net_wm_window_type_ = 0, notification_type_ = 0;
  std::set<int> pids_;
  // Override-redirect windows of other programs whose kind is not known yet.
  std::set<xcb_window_t> pending_;
  std::set<xcb_window_t> parked_;
};

}  // namespace orbitnest::appkit::draw::x11
