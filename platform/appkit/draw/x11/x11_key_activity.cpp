/*
 * Turns raw key presses and releases from the root window into a last-press time and a Ctrl key
 * history. Setup stores the extension's opcode only as its last step, so after an early exit it
 * stays 0 and the event handler declines everything. Held keys come from a separate blocking query
 * that works without the extension.
 */
#include "platform/appkit/draw/x11/x11_key_activity.h"

#include <cstdlib>

#include <xcb/xinput.h>

namespace orbitnest::appkit::draw::x11 {

X11KeyActivity::X11KeyActivity(xcb_connection_t* conn, xcb_window_t root) : conn_(conn) {
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(conn, &xcb_input_id);
  if (input == nullptr || !input->present) return;
  // Raw events come to the root whoever has the keyboard or a grab from version 2.1 on.
  auto* version = xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
  const bool usable = version != nullptr && (version->major_version > 2 ||
                                             (version->major_version == 2 && version->minor_version >= 1));
  std::free(version);
  if (!usable) return;
  // The request reads its mask words straight after the header, whose count of 1 matches the
  // single word here.
  struct {
    xcb_input_event_mask_t head;
    uint32_t mask;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
  xcb_input_xi_select_events(conn, root, 1, &mask.head);
  opcode_ = input->major_opcode;
}

bool X11KeyActivity::handle(const xcb_generic_event_t* event) {
  if (opcode_ == 0 || (event->response_type & 0x7F) != XCB_GE_GENERIC) return false;
  const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
  if (generic->extension != opcode_) return false;
  const bool press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
  if (!press && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) return false;
  if (press) last_press_ = std::chrono::steady_clock::now();
  // Releases share the press event's layout, so one cast serves both.
  const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
  control_.key(static_cast<uint8_t>(raw->detail), press, raw->time);
  return true;
}

// A failed query gives an empty list, the same as no keys held.
std::vector<uint8_t> X11KeyActivity::held_keys() const {
  std::vector<uint8_t> held;
  auto* map = xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr);
  if (map == nullptr) return held;
  // X key codes start at 8, one bit each: code 38 is bit 6 of byte 4.
  for (unsigned code = 8; code < 256; ++code) {
    if (map->keys[code / 8] & (1u << (code % 8))) held.push_back(static_cast<uint8_t>(code));
  }
  std::free(map);
  return held;
}

}  // namespace orbitnest::appkit::draw::x11
