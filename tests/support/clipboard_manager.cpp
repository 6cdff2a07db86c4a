#include "tests/support/clipboard_manager.h"

#include <sys/socket.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace orbitnest::testing {

struct ClipboardManager::State {
  xcb_connection_t* conn = nullptr;
  xcb_window_t window = 0;
  std::thread serving;
  mutable std::mutex mutex;
  std::string kept;

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  }

  xcb_generic_event_t* next(uint8_t type) {
    while (xcb_generic_event_t* event = xcb_wait_for_event(conn)) {
      if ((event->response_type & 0x7F) == type)
        return event;
      std::free(event);
    }
    return nullptr;
  }

  void serve() {
    auto* request = reinterpret_cast<xcb_selection_request_event_t*>(next(XCB_SELECTION_REQUEST));
    if (request == nullptr)
      return;
    const xcb_atom_t property = atom("KEPT");
    xcb_convert_selection(conn, window, atom("CLIPBOARD"), atom("UTF8_STRING"), property,
                          XCB_CURRENT_TIME);
    xcb_flush(conn);
    std::free(next(XCB_SELECTION_NOTIFY));
    auto* reply = xcb_get_property_reply(
        conn, xcb_get_property(conn, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    if (reply != nullptr) {
      std::lock_guard lock(mutex);
      kept.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                  xcb_get_property_value_length(reply));
    }
    std::free(reply);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = request->property;
    char event[32] = {};
    std::memcpy(event, &notify, sizeof(notify));
    xcb_send_event(conn, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush(conn);
    std::free(request);
  }
};

ClipboardManager::ClipboardManager(const std::string& display) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.conn = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(s.conn))
    return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s.conn)).data;
  s.window = xcb_generate_id(s.conn);
  xcb_create_window(s.conn, 0, s.window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(s.conn, s.window, s.atom("CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
  // Once the server has made it the manager, programs can find it.
  std::free(xcb_get_input_focus_reply(s.conn, xcb_get_input_focus(s.conn), nullptr));
  s.serving = std::thread([&s] { s.serve(); });
}

ClipboardManager::~ClipboardManager() {
  // Ends the wait of a manager that was never asked.
  ::shutdown(xcb_get_file_descriptor(state_->conn), SHUT_RDWR);
  if (state_->serving.joinable())
    state_->serving.join();
  xcb_disconnect(state_->conn);
}

std::string ClipboardManager::kept() const {
  std::lock_guard lock(state_->mutex);
  return state_->kept;
}

}  // namespace orbitnest::testing
