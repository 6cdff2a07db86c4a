#include "platform/appkit/draw/x11/x11_input.h"

#include <cmath>
#include <utility>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/appkit/window.h"

namespace orbitnest::appkit::draw::x11 {
namespace {

struct KeyCode {
  uint32_t keysym;
  uint16_t code;
};

// The toolkit keeps AppKit's virtual key codes, which name positions on a US keyboard.
constexpr KeyCode kKeyCodes[] = {
    {XKB_KEY_a, 0},           {XKB_KEY_s, 1},          {XKB_KEY_d, 2},          {XKB_KEY_f, 3},
    {XKB_KEY_h, 4},           {XKB_KEY_g, 5},          {XKB_KEY_z, 6},          {XKB_KEY_x, 7},
    {XKB_KEY_c, 8},           {XKB_KEY_v, 9},          {XKB_KEY_b, 11},         {XKB_KEY_q, 12},
    {XKB_KEY_w, 13},          {XKB_KEY_e, 14},         {XKB_KEY_r, 15},         {XKB_KEY_y, 16},
    {XKB_KEY_t, 17},          {XKB_KEY_1, 18},         {XKB_KEY_2, 19},         {XKB_KEY_3, 20},
    {XKB_KEY_4, 21},          {XKB_KEY_6, 22},         {XKB_KEY_5, 23},         {XKB_KEY_equal, 24},
    {XKB_KEY_9, 25},          {XKB_KEY_7, 26},         {XKB_KEY_minus, 27},     {XKB_KEY_8, 28},
    {XKB_KEY_0, 29},          {XKB_KEY_bracketright, 30}, {XKB_KEY_o, 31},      {XKB_KEY_u, 32},
    {XKB_KEY_bracketleft, 33}, {XKB_KEY_i, 34},        {XKB_KEY_p, 35},         {XKB_KEY_Return, 36},
    {XKB_KEY_l, 37},          {XKB_KEY_j, 38},         {XKB_KEY_apostrophe, 39}, {XKB_KEY_k, 40},
    {XKB_KEY_semicolon, 41},  {XKB_KEY_backslash, 42}, {XKB_KEY_comma, 43},     {XKB_KEY_slash, 44},
    {XKB_KEY_n, 45},          {XKB_KEY_m, 46},         {XKB_KEY_period, 47},    {XKB_KEY_Tab, 48},
    {XKB_KEY_ISO_Left_Tab, 48}, {XKB_KEY_space, 49},   {XKB_KEY_grave, 50},     {XKB_KEY_BackSpace, 51},
    {XKB_KEY_Escape, 53},     {XKB_KEY_KP_Enter, 76},  {XKB_KEY_F5, 96},        {XKB_KEY_F6, 97},
    {XKB_KEY_F7, 98},         {XKB_KEY_F3, 99},        {XKB_KEY_F8, 100},       {XKB_KEY_F9, 101},
    {XKB_KEY_F11, 103},       {XKB_KEY_F10, 109},      {XKB_KEY_F12, 111},      {XKB_KEY_Home, 115},
    {XKB_KEY_Prior, 116},     {XKB_KEY_Delete, 117},   {XKB_KEY_F4, 118},       {XKB_KEY_End, 119},
    {XKB_KEY_F2, 120},        {XKB_KEY_Next, 121},     {XKB_KEY_F1, 122},       {XKB_KEY_Left, 123},
    {XKB_KEY_Right, 124},     {XKB_KEY_Down, 125},     {XKB_KEY_Up, 126},
};

std::string utf8(char32_t cp) {
  std::string out;
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
  return out;
}

}  // namespace

uint64_t modifier_flags_for(HeldModifiers held, uint32_t keysym) {
  uint64_t flags = 0;
  if (held.shift) flags |= NSEventModifierFlagShift;
  if (held.alt) flags |= NSEventModifierFlagOption;
  if (held.super) flags |= NSEventModifierFlagControl;
  if (held.ctrl) {
    const bool tab = keysym == XKB_KEY_Tab || keysym == XKB_KEY_ISO_Left_Tab;
    flags |= tab ? NSEventModifierFlagControl : NSEventModifierFlagCommand;
  }
  return flags;
}

std::optional<MacKey> mac_key_for_desktop_key(HeldModifiers held, uint32_t keysym) {
  const bool none = !held.shift && !held.ctrl && !held.alt && !held.super;
  const bool alt_only = held.alt && !held.shift && !held.ctrl && !held.super;
  constexpr HeldModifiers command{.ctrl = true};
  if (alt_only && keysym == XKB_KEY_Left)
    return MacKey{XKB_KEY_bracketleft, command};
  if (alt_only && keysym == XKB_KEY_Right)
    return MacKey{XKB_KEY_bracketright, command};
  // The clipboard keys of Linux text fields, beside Ctrl-C, Ctrl-V and Ctrl-X.
  const bool shift_only = held.shift && !held.ctrl && !held.alt && !held.super;
  const bool ctrl_only = held.ctrl && !held.shift && !held.alt && !held.super;
  if (shift_only && keysym == XKB_KEY_Insert)
    return MacKey{XKB_KEY_v, command};
  if (ctrl_only && keysym == XKB_KEY_Insert)
    return MacKey{XKB_KEY_c, command};
  if (shift_only && keysym == XKB_KEY_Delete)
    return MacKey{XKB_KEY_x, command};
  if (keysym != XKB_KEY_F5 || held.alt || held.super)
    return std::nullopt;
  if (none)
    return MacKey{XKB_KEY_r, command};
  if (held.shift != held.ctrl)
    return MacKey{XKB_KEY_r, {.ctrl = true, .alt = true}};
  return std::nullopt;
}

std::optional<uint16_t> key_code_for_keysym(uint32_t keysym) {
  // Upper-case letters are the same keys as lower-case ones.
  if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) keysym += XKB_KEY_a - XKB_KEY_A;
  for (const KeyCode& k : kKeyCodes) {
    if (k.keysym == keysym) return k.code;
  }
  return std::nullopt;
}

std::optional<std::string> function_key_characters(uint32_t keysym) {
  switch (keysym) {
    case XKB_KEY_Return:
      return "\r";
    case XKB_KEY_KP_Enter:
      return "\x03";
    case XKB_KEY_Tab:
      return "\t";
    case XKB_KEY_ISO_Left_Tab:
      return "\x19";
    case XKB_KEY_BackSpace:
      return "\x7f";
    case XKB_KEY_Escape:
      return "\x1b";
    case XKB_KEY_Up:
      return utf8(0xF700);
    case XKB_KEY_Down:
      return utf8(0xF701);
    case XKB_KEY_Left:
      return utf8(0xF702);
    case XKB_KEY_Right:
      return utf8(0xF703);
    case XKB_KEY_Delete:
      return utf8(0xF728);
    case XKB_KEY_Home:
      return utf8(0xF729);
    case XKB_KEY_End:
      return utf8(0xF72B);
    case XKB_KEY_Prior:
      return utf8(0xF72C);
    case XKB_KEY_Next:
      return utf8(0xF72D);
    default:
      break;
  }
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F12) return utf8(0xF704 + (keysym - XKB_KEY_F1));
  return std::nullopt;
}

bool is_modifier_keysym(uint32_t keysym) {
  switch (keysym) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
    case XKB_KEY_Caps_Lock:
    case XKB_KEY_Num_Lock:
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch:
      return true;
    default:
      return false;
  }
}

int64_t ClickCounter::press(uint32_t button, double x, double y, uint32_t time_ms) {
  const bool again = count_ > 0 && button == button_ && time_ms - time_ <= kDoubleClickMs &&
                     std::abs(x - x_) <= kDoubleClickDistance && std::abs(y - y_) <= kDoubleClickDistance;
  count_ = again ? count_ + 1 : 1;
  button_ = button;
  x_ = x;
  y_ = y;
  time_ = time_ms;
  return count_;
}

std::optional<NSPoint> wheel_delta(uint32_t button) {
  switch (button) {
    case 4:
      return NSPoint{0, 1};
    case 5:
      return NSPoint{0, -1};
    case 6:
      return NSPoint{1, 0};
    case 7:
      return NSPoint{-1, 0};
    default:
      return std::nullopt;
  }
}

NSEventPhase SwipeGestureClicks::horizontal_click(uint64_t now_ms) {
  const bool continues = in_gesture_ && now_ms - last_horizontal_ <= kSwipeGestureGapMs;
  last_horizontal_ = now_ms;
  if (continues) return NSEventPhase::changed;
  in_gesture_ = false;
  if (last_vertical_ != 0 && now_ms - last_vertical_ <= kSwipeGestureGapMs) return NSEventPhase::none;
  in_gesture_ = true;
  return NSEventPhase::began;
}

bool SwipeGestureClicks::vertical_click(uint64_t now_ms) {
  // 0 means "none yet"; a clock that really reads 0 counts as one millisecond later.
  last_vertical_ = now_ms == 0 ? 1 : now_ms;
  return std::exchange(in_gesture_, false);
}

bool SwipeGestureClicks::ends_by_pause(uint64_t now_ms) {
  if (!in_gesture_ || now_ms - last_horizontal_ <= kSwipeGestureGapMs) return false;
  in_gesture_ = false;
  return true;
}

std::array<uint32_t, 5> motif_hints_for(uint64_t style_mask) {
  constexpr uint32_t kFunctionsFlag = 1;
  constexpr uint32_t kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32;
  uint32_t functions = kMove;
  if (style_mask & NSWindowStyleMaskResizable)
    functions |= kResize | kMaximize;
  if (style_mask & NSWindowStyleMaskMiniaturizable)
    functions |= kMinimize;
  if (style_mask & NSWindowStyleMaskClosable)
    functions |= kClose;
  return {kFunctionsFlag, functions, 0, 0, 0};
}

std::string_view cursor_name(const NSCursor& cursor) {
  // The names every X cursor theme has (the core cursor font's).
  static const std::pair<NSCursor, std::string_view> names[] = {
      {NSCursor::pointing_hand(), "hand2"},
      {NSCursor::column_resize(), "sb_h_double_arrow"},
      {NSCursor::resize_left_right(), "sb_h_double_arrow"},
      {NSCursor::resize_up_down(), "sb_v_double_arrow"},
      {NSCursor::i_beam(), "xterm"},
      {NSCursor::crosshair(), "crosshair"},
      {NSCursor::open_hand(), "fleur"},
      {NSCursor::closed_hand(), "fleur"},
      {NSCursor::operation_not_allowed(), "X_cursor"},
  };
  for (const auto& [known, name] : names) {
    if (cursor == known) return name;
  }
  return "left_ptr";
}

}  // namespace orbitnest::appkit::draw::x11
