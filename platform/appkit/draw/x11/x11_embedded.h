#pragma once

// Windows of another program (the engine's page windows) inside the toolkit's X windows. Each
// one taken is reparented into a holder window of ours, a child of the toolkit window that shows
// it, placed at the view's frame and cut (X Shape) where the toolkit draws over it. Found by the
// process that made it and its title, as top-level windows appear. Once one is taken, the new
// top-level windows of the same X connection are parked out of sight as they appear, before a
// window manager can show them or give them the keyboard, and wait there to be found.
//
// The keyboard: X sends keys to the window under the pointer when the focus is on one of its
// ancestors, so a toolkit window that shows embedded windows takes the focus on a small child of
// its own (its key sink) rather than on itself; an embedded window gets it with SetInputFocus,
// when the toolkit asks or when it is clicked (a passive button grab on its holder while it does
// not have the keyboard, the click then replayed to it). The browser's own shortcuts still reach
// the toolkit window through passive key grabs, which hold the keyboard until the display lets it
// go: keys typed straight after a shortcut wait until the shortcut has moved the focus, then go
// where it went.
//
// The other program's dialogs (a file chooser opened from a page) are top-level windows of their
// own, transient for the embedded window that opened them: a window a window manager does not
// manage, so it would neither keep the dialog above the toolkit window nor send the keyboard to
// it. Each is made transient for the toolkit window instead, and while it shows, the keyboard
// that toolkit window would take goes to the dialog; when it goes, back to the page. Main thread
// only, driven by the X display that owns the connection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include "platform/appkit/draw/embedded_windows.h"
#include "platform/appkit/draw/x11/x11_engine_notices.h"
#include "platform/appkit/draw/x11/x11_keymap.h"
#include "platform/appkit/draw/x11/x11_picture_reads.h"

namespace orbitnest::appkit::draw::x11 {

class X11EmbeddedWindows : public EmbeddedWindowHost {
 public:
  // `shares_images`: the server takes and gives images in memory both map.
  X11EmbeddedWindows(xcb_connection_t* conn, xcb_window_t root, bool shares_images);
  ~X11EmbeddedWindows() override;

  void find_window(const EmbeddedWindowQuery& query,
                   std::chrono::milliseconds timeout,
                   std::function<void(uint64_t handle)> found) override;
  void focus_window(uint64_t handle, bool focus) override;
  void release_window(uint64_t handle) override;
  std::shared_ptr<const Bitmap> picture_of(uint64_t handle) override;
  void hold_in_sight(uint64_t handle, bool hold) override;
  void cover_window(uint64_t handle, bool cover) override;
  bool keep_picture(uint64_t handle,
                    std::function<void(std::shared_ptr<const KeptPicture>)> kept) override;
  bool cover_window_with(uint64_t handle, const KeptPicture& picture) override;
  // A picture asked for is on its way from the server: the connection is to be read for it.
  bool reading_picture() const { return pictures_.reading(); }
  void collect_pictures() { pictures_.collect(); }
  void expect_window() override;
  // Whether a window expected is not out of sight yet (and not long overdue): the keyboard a key
  // held stays held meanwhile.
  bool awaiting_window() const;
  void keep_keys_until(std::chrono::steady_clock::time_point until) override;
  void expect_activation(uint64_t handle) override;
  void activation_answered(uint64_t handle) override;
  // Whether the keys typed into an embedded window, or typed while one may take the keyboard by
  // itself, are to come to the toolkit window now.
  bool keeping_keys() const;
  // Runs as keys are to be kept from now, for the display to take them before the other program
  // can act.
  std::function<void()> on_keys_to_keep;

  // The embedded windows of the toolkit window shown by `top`, from its newest drawing: `scale`
  // device pixels per point, `top_inset` points of toolkit drawing above the X window (a title
  // bar drawn by the window manager instead), `top_origin` the X window's place on the screen.
  // Those of `top` missing from `placements` are hidden.
  void place(xcb_window_t top,
             const std::vector<EmbeddedPlacement>& placements,
             double scale,
             double top_inset,
             NSPoint top_origin);
  // `top` moved on the screen: its embedded windows are told where they are now, so that what
  // they place by screen coordinates (a <select> list) lands beside them.
  void top_moved(xcb_window_t top, NSPoint top_origin);
  // `top` is about to be destroyed: its embedded windows leave it first, or they would go with it.
  void evacuate(xcb_window_t top);
  // Whether `top` shows an embedded window now.
  bool hosts_any(xcb_window_t top) const;
  // The window to give the keyboard to when the toolkit window shown by `top` should have it.
  xcb_window_t keyboard_window(xcb_window_t top) const;
  // The toolkit X window an event window stands for (a key sink stands for its window).
  xcb_window_t toolkit_window_for(xcb_window_t window) const;
  // Takes the browser's shortcut keys, and the wheel turned with Ctrl (the browser's zoom), on
  // `top` before any embedded window in it sees them.
  void grab_shortcuts(xcb_window_t top);
  // The keys the shortcuts are on in the layout in force (another layout chosen, keys remapped):
  // every window that took them takes these instead.
  void set_shortcut_keys(std::vector<KeyGrab> keys);
  // Handles an X event about embedded windows or the windows they may come from; true when no
  // one else needs it.
  bool handle(const xcb_generic_event_t* event);
  // Ends the searches whose time ran out.
  void expire();
  // Whether a search is under way (its time may run out with no event to tell).
  bool searching() const { return !searches_.empty(); }

  struct Embedded;
  struct Candidate;
  struct Search;
  struct Top;

 private:
  void check_candidate(Candidate& candidate);
  // A window of another program transient for an embedded window becomes a dialog of the
  // toolkit window that shows it.
  void check_dialog(xcb_window_t window);
  // The dialog showing over `top`, if any.
  xcb_window_t dialog_over(xcb_window_t top) const;
  void dialog_shown(xcb_window_t dialog, bool shown);
  void forget_dialog(xcb_window_t dialog);
  void watch_candidate(xcb_window_t window);
  void read_properties(const std::vector<Candidate*>& candidates);
  void take(Candidate& candidate, Search& search);
  // A holder of ours, unmapped in the parking window.
  xcb_window_t make_holder();
  // A new window of the engine's page-making connection goes into a hidden holder of its own
  // before it can show, and waits there for a search.
  void park(Candidate& candidate);
  void unpark_dialog(Candidate& candidate);
  // The keyboard, if on `engine` (a window manager gave it a new window), goes back to the
  // toolkit window that had it.
  void return_keyboard_from(xcb_window_t engine);
  // The engine's connection that made `destroyed` is forgotten once none of its windows is left.
  void forget_client_if_gone(xcb_window_t destroyed);
  void lost(xcb_window_t engine);
  // An embedded window someone else moved goes back into its holder.
  void take_back(Embedded& e);
  // An embedded window resized or moved by someone else is put back to fill its holder.
  void hold_in_place(const xcb_configure_notify_event_t& notice);
  void give_focus_now(Embedded& e);
  // The toolkit window `top` has the keyboard now (on `focused_now`): on to the embedded window
  // that wants it, or its sink.
  void settle_focus(xcb_window_t top, xcb_window_t focused_now);
  void update_button_grab(Embedded& e);
  void grab_keys(xcb_window_t top);
  Top& top_record(xcb_window_t top);
  void tell_position(const Embedded& e);
  void tell_hidden(Embedded& e);
  void tell_seen(Embedded& e);
  void remove_cover(Embedded& e);
  // Covers the window with `picture`, a pixmap of its size (which the cover takes).
  void put_cover(Embedded& e, xcb_pixmap_t picture);
  // Whether an activation of `e` asked for may still take the keyboard from the toolkit window
  // that has it.
  bool activation_may_take_keyboard(const Embedded& e) const;
  // Windows of this connection: the toolkit's own, which are never looked into.
  bool is_ours(xcb_window_t window) const { return client_of(window) == own_id_base_; }
  // The X connection a window was made by, as the server numbers its windows.
  uint32_t client_of(xcb_window_t window) const { return window & ~own_id_mask_; }

  xcb_connection_t* conn_;
  xcb_window_t root_;
  // Where taken windows wait, unmapped, until a view shows them.
  xcb_window_t parking_ = 0;
  std::unique_ptr<EngineNotices> notices_;
  PictureReads pictures_;
  bool shape_ = false;
  uint32_t own_id_base_ = 0, own_id_mask_ = 0;
  xcb_atom_t net_wm_name_ = 0, net_wm_pid_ = 0, utf8_string_ = 0, wm_window_role_ = 0;
  std::map<xcb_window_t, std::unique_ptr<Embedded>> embedded_;  // by the other program's window
  std::map<xcb_window_t, std::unique_ptr<Candidate>> candidates_;
  std::vector<std::unique_ptr<Search>> searches_;
  // The connections of other programs that windows were taken from: their new top-level windows
  // are parked as they appear. Another connection of the same program (its toolkit's dialogs)
  // is not among them, and its windows show on the screen as any program's.
  std::set<uint32_t> engine_clients_;
  std::map<xcb_window_t, Top> tops_;
  std::vector<KeyGrab> shortcut_keys_;
  // Windows expected of the engine and not yet parked or taken, and how long they are waited for.
  int windows_expected_ = 0;
  std::chrono::steady_clock::time_point windows_expected_until_;
  std::chrono::steady_clock::time_point keys_kept_until_;
  // The toolkit window the keyboard focus is in (itself or an embedded window in it), and the
  // embedded window it is in when it is in one.
  xcb_window_t focused_top_ = 0;
  xcb_window_t focused_engine_ = 0;
  // The toolkit window that had the keyboard last, to give it back to when it fell elsewhere.
  xcb_window_t last_top_ = 0;
  // Dialogs of embedded windows: the toolkit window each is over, and whether it shows.
  struct Dialog {
    xcb_window_t top = 0;
    bool shown = false;
  };
  std::map<xcb_window_t, Dialog> dialogs_;
};

}  // namespace orbitnest::appkit::draw::x11
