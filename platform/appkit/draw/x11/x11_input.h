#pragma once

// What X11 input means to the toolkit, without an X server: keys (by X keysym) to the toolkit's
// virtual key codes and the characters AppKit would report, modifier keys to modifier flags,
// click counting, wheel buttons to scroll deltas and the toolkit's cursors to X cursor names.
//
// Modifier keys: Ctrl stands for Command (the key Linux programs use for the shortcuts macOS
// puts on Command: Ctrl-T, Ctrl-L, Ctrl-W, ...), Alt for Option (the same key on the same place
// of the keyboard), Super for Control. One exception: Ctrl-Tab and Ctrl-Shift-Tab stay Control,
// as they switch tabs in every browser on both systems (Command-Tab never reaches a Mac program).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/event.h"
#include "platform/appkit/graphics.h"

namespace orbitnest::appkit::draw::x11 {

struct HeldModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool super = false;
};

uint64_t modifier_flags_for(HeldModifiers held, uint32_t keysym);

// Keys that Linux desktops give browser commands a Mac gives other keys: Alt-Left and Alt-Right
// go back and forward (Command-[ and Command-]), F5 reloads (Command-R) and Ctrl-F5 or Shift-F5
// reload past the cache (Command-Option-R), and the clipboard keys of Linux text fields paste
// (Shift-Insert: Command-V; the CLIPBOARD, as GTK does, not the primary selection), copy
// (Ctrl-Insert: Command-C) and cut (Shift-Delete: Command-X). Such a key reaches the toolkit as the Mac's key for
// the command, with its characters, so shortcuts and menus take it wherever the focus is; none
// for every other key.
struct MacKey {
  uint32_t keysym;
  HeldModifiers held;
};
std::optional<MacKey> mac_key_for_desktop_key(HeldModifiers held, uint32_t keysym);

// The toolkit's virtual key code of a keysym (US layout positions for letters, digits and
// punctuation); none for keys it has no code for.
std::optional<uint16_t> key_code_for_keysym(uint32_t keysym);
// What AppKit reports as the characters of a non-text key (Return "\r", the arrows' private-use
// characters, ...); none for keys whose characters are their text.
std::optional<std::string> function_key_characters(uint32_t keysym);
// The keysym is a modifier key by itself (Shift, Control, Alt, Super, locks).
bool is_modifier_keysym(uint32_t keysym);

// Counts presses of one button close together in time and place, as double clicks are made.
class ClickCounter {
 public:
  int64_t press(uint32_t button, double x, double y, uint32_t time_ms);

 private:
  uint32_t button_ = 0;
  double x_ = 0;
  double y_ = 0;
  uint32_t time_ = 0;
  int64_t count_ = 0;
};
inline constexpr uint32_t kDoubleClickMs = 400;
inline constexpr double kDoubleClickDistance = 4;

// Wheel buttons 4-7 as one line of scrolling (AppKit's y grows upwards: the wheel turned away
// from the user scrolls up and gives a positive y delta); none for other buttons.
std::optional<NSPoint> wheel_delta(uint32_t button);

// Touchpads reach X (without the input extension) as wheel clicks only, so a sideways swipe is a
// quick run of horizontal clicks (buttons 6 and 7). Such a run is reported as a trackpad gesture:
// its clicks carry precise deltas of kSwipePointsPerClick points, the first click after a pause
// begins the gesture, the next ones change it, and a pause of kSwipeGestureGapMs ends it. Vertical
// scrolling is never part of one: a vertical click cancels the gesture under way, and horizontal
// clicks that follow vertical ones closely (a diagonal scroll) stay plain wheel clicks.
inline constexpr double kSwipePointsPerClick = 20;
inline constexpr uint64_t kSwipeGestureGapMs = 200;

class SwipeGestureClicks {
 public:
  // The phase a horizontal click at `now_ms` gets; none for a plain wheel click.
  NSEventPhase horizontal_click(uint64_t now_ms);
  // A vertical click at `now_ms`; true when it cancels the gesture under way.
  bool vertical_click(uint64_t now_ms);
  // True once, when the gesture under way has paused long enough to end at `now_ms`.
  bool ends_by_pause(uint64_t now_ms);
  bool in_gesture() const { return in_gesture_; }

 private:
  bool in_gesture_ = false;
  uint64_t last_horizontal_ = 0;
  // 0 when there was none.
  uint64_t last_vertical_ = 0;
};

// The _MOTIF_WM_HINTS property a titled window's style mask asks of the window manager: the
// functions it offers (moving always; resizing, minimising, maximising and closing as the mask
// allows), and so the frame's buttons and resize grips. Five 32-bit values: flags, functions,
// decorations, input mode, status.
std::array<uint32_t, 5> motif_hints_for(uint64_t style_mask);

// The X cursor-theme name for a toolkit cursor.
std::string_view cursor_name(const NSCursor& cursor);

}  // namespace orbitnest::appkit::draw::x11
