#pragma once

// Events and tracking areas. Event types, modifier flags, phases, masks and tracking options keep
// AppKit's numbers, since callers compare against them.

#include <cstdint>
#include <string>

#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {

class NSWindow;
class NSResponder;
class NSTrackingArea;

enum class NSEventType : int {
  left_mouse_down = 1,
  left_mouse_up = 2,
  right_mouse_down = 3,
  right_mouse_up = 4,
  mouse_moved = 5,
  left_mouse_dragged = 6,
  mouse_entered = 8,
  mouse_exited = 9,
  key_down = 10,
  key_up = 11,
  scroll_wheel = 22,
  other_mouse_down = 25,
  other_mouse_up = 26,
};

inline constexpr uint64_t NSEventModifierFlagShift = 1ull << 17;
inline constexpr uint64_t NSEventModifierFlagControl = 1ull << 18;
inline constexpr uint64_t NSEventModifierFlagOption = 1ull << 19;
inline constexpr uint64_t NSEventModifierFlagCommand = 1ull << 20;
inline constexpr uint64_t NSEventModifierFlagDeviceIndependentFlagsMask = 0xffff0000ull;

inline constexpr uint64_t NSEventMaskLeftMouseDown = 1ull << 1;
inline constexpr uint64_t NSEventMaskLeftMouseUp = 1ull << 2;

enum class NSEventPhase : uint32_t {
  none = 0,
  began = 1,
  stationary = 2,
  changed = 4,
  ended = 8,
  cancelled = 16,
  may_begin = 32,
};

// Virtual key codes of the keys the browser reacts to.
struct NSKeyCode {
  static constexpr uint16_t a = 0;
  static constexpr uint16_t return_key = 36;
  static constexpr uint16_t tab = 48;
  static constexpr uint16_t space = 49;
  static constexpr uint16_t delete_key = 51;
  static constexpr uint16_t escape = 53;
  static constexpr uint16_t keypad_enter = 76;
  static constexpr uint16_t f5 = 96;
  static constexpr uint16_t f6 = 97;
  static constexpr uint16_t home = 115;
  static constexpr uint16_t page_up = 116;
  static constexpr uint16_t forward_delete = 117;
  static constexpr uint16_t end = 119;
  static constexpr uint16_t page_down = 121;
  static constexpr uint16_t left_arrow = 123;
  static constexpr uint16_t right_arrow = 124;
  static constexpr uint16_t down_arrow = 125;
  static constexpr uint16_t up_arrow = 126;
};

struct NSEvent {
  NSEventType type = NSEventType::mouse_moved;
  NSWindow* window = nullptr;
  // Window coordinates: origin at the bottom left of the window, y upwards.
  NSPoint location_in_window;
  uint64_t modifier_flags = 0;
  int64_t click_count = 0;
  // Which button an other-mouse event is of, AppKit's way: 2 for the middle button.
  int64_t button_number = 0;
  uint16_t key_code = 0;
  std::string characters;
  std::string characters_ignoring_modifiers;
  bool is_a_repeat = false;
  // When the key was pressed, in seconds on the display's own clock (AppKit's `timestamp`): a
  // pause between keys as the person made it, however late a busy machine handles them. 0 when
  // the display does not say.
  double timestamp = 0;
  double scrolling_delta_x = 0;
  double scrolling_delta_y = 0;
  bool has_precise_scrolling_deltas = false;
  NSEventPhase phase = NSEventPhase::none;
  // The area an entered or exited event is about.
  NSTrackingArea* tracking_area = nullptr;
};

inline constexpr uint32_t NSTrackingMouseEnteredAndExited = 0x01;
inline constexpr uint32_t NSTrackingMouseMoved = 0x02;
inline constexpr uint32_t NSTrackingActiveInKeyWindow = 0x20;
inline constexpr uint32_t NSTrackingActiveInActiveApp = 0x40;
inline constexpr uint32_t NSTrackingActiveAlways = 0x80;
inline constexpr uint32_t NSTrackingInVisibleRect = 0x200;
inline constexpr uint32_t NSTrackingEnabledDuringMouseDrag = 0x400;

// A region of a view that reports the pointer entering and leaving it to its owner.
class NSTrackingArea : public NSObject {
 public:
  // `initWithRect:options:owner:userInfo:`. The owner is not retained, as in AppKit.
  static Ref<NSTrackingArea> create(NSRect rect, uint32_t options, const Ref<NSResponder>& owner);
  NSTrackingArea();

  NSRect rect;
  uint32_t options = 0;
  WeakRef<NSResponder> owner;
  // The pointer was inside at the last event that updated the area.
  bool pointer_inside = false;
};

}  // namespace orbitnest::appkit
