/*
 * Acts as the source of an XDND drag, using plain X client messages. The constructor creates a
 * window, publishes the offered types on it, takes the selection and then starts a thread. The
 * test's calls send messages from its own thread, while serve() answers requests for the data and
 * records the target's replies. Both threads share conn_, which XCB allows; answers_ is guarded by
 * mutex_, and the atoms and data are not changed once the thread runs.
 */
#include "tests/support/xdnd_drag_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace orbitnest::testing {

namespace {

// atoms_ is filled in this order and atom() looks up by index, so a message type has to be listed
// here before send() can use it.
constexpr const char* kAtomNames[] = {"XdndEnter",      "XdndPosition", "XdndStatus",
                                      "XdndLeave",      "XdndDrop",     "XdndFinished",
                                      "XdndActionCopy", "XdndTypeList"};

// The 0 asks the server to create the atom if it does not exist yet. A failed request gives
// XCB_ATOM_NONE; the reply is heap memory that the caller must free.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

}  // namespace

XdndDragSource::XdndDragSource(const std::string& display,
                               std::string data,
                               std::vector<std::string> targets)
    : data_(std::move(data)) {
  conn_ = xcb_connect(display.c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  root_ = screen->root;
  window_ = xcb_generate_id(conn_);
  // A one-pixel, input-only window that is never mapped: it serves as the selection's owner and as
  // the address for replies.
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  for (const std::string& name : targets)
    targets_.push_back(intern(conn_, name.c_str()));
  selection_ = intern(conn_, "XdndSelection");
  targets_atom_ = intern(conn_, "TARGETS");
  for (const char* name : kAtomNames)
    atoms_.push_back(intern(conn_, name));
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, atom("XdndTypeList"), XCB_ATOM_ATOM,
                      32, static_cast<uint32_t>(targets_.size()), targets_.data());
  xcb_set_selection_owner(conn_, window_, selection_, XCB_CURRENT_TIME);
  xcb_flush(conn_);
  thread_ = std::thread([this] { serve(); });
}

XdndDragSource::~XdndDragSource() {
  // Set before the message goes out; otherwise the thread could handle the message, see no stop
  // and block again in xcb_wait_for_event.
  stop_ = true;
  // Wakes the thread with a message to itself.
  send(window_, "XdndLeave", {0, 0, 0, 0, 0});
  thread_.join();
  xcb_disconnect(conn_);
}

void XdndDragSource::enter(uint32_t target) {
  const bool many = targets_.size() > 3;
  // The top byte carries protocol version 5, and bit 0 says that there are more than three types.
  // Two targets give 0x05000000 with their atoms in the next slots; four give 0x05000001 with
  // empty slots, and the receiver reads XdndTypeList from the window instead.
  std::array<uint32_t, 5> data{window_, (5u << 24) | (many ? 1u : 0u), 0, 0, 0};
  for (std::size_t i = 0; !many && i < targets_.size(); ++i)
    data[2 + i] = targets_[i];
  send(target, "XdndEnter", data);
}

void XdndDragSource::position(uint32_t target, int root_x, int root_y) {
  // The point is packed as x in the high 16 bits and y in the low 16: (100, 50) becomes
  // 0x00640032. Coordinates must therefore lie between 0 and 65535.
  send(target, "XdndPosition",
       {window_, 0, (static_cast<uint32_t>(root_x) << 16) | static_cast<uint32_t>(root_y),
        XCB_CURRENT_TIME, atom("XdndActionCopy")});
}

void XdndDragSource::leave(uint32_t target) {
  send(target, "XdndLeave", {window_, 0, 0, 0, 0});
}

void XdndDragSource::drop(uint32_t target) {
  // The message carries no data: the target asks for it through the selection, and answer()
  // supplies it on the serving thread.
  send(target, "XdndDrop", {window_, 0, XCB_CURRENT_TIME, 0, 0});
}

XdndDragSource::Answers XdndDragSource::answers() {
  // Returns a copy made under the lock, so the counts and flags belong together.
  std::lock_guard lock(mutex_);
  return answers_;
}

xcb_atom_t XdndDragSource::atom(const char* name) const {
  for (std::size_t i = 0; i < std::size(kAtomNames); ++i)
    if (std::strcmp(kAtomNames[i], name) == 0)
      return atoms_[i];
  return XCB_ATOM_NONE;
}

void XdndDragSource::send(uint32_t to, const char* type, std::array<uint32_t, 5> data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = to;
  message.type = atom(type);
  std::copy(data.begin(), data.end(), message.data.data32);
  // With an empty event mask the X server delivers the event to the client that created the
  // destination window.
  xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(conn_);
}

void XdndDragSource::serve() {
  while (!stop_) {
    xcb_generic_event_t* event = xcb_wait_for_event(conn_);
    // Null means that the connection broke, so no further event can come.
    if (event == nullptr)
      return;
    // The high bit marks events sent by another client, as the XDND replies are; it is masked off
    // so that they still match.
    const uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_SELECTION_REQUEST)
      answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
    if (kind == XCB_CLIENT_MESSAGE) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
      std::lock_guard lock(mutex_);
      if (m->type == atom("XdndStatus")) {
        ++answers_.statuses;
        // Bit 0 of the second word is the target's yes or no; each new status overwrites the one
        // before.
        answers_.accepted = (m->data.data32[1] & 1) != 0;
      } else if (m->type == atom("XdndFinished")) {
        ++answers_.finished;
        answers_.drop_accepted = (m->data.data32[1] & 1) != 0;
      }
    }
    std::free(event);
  }
}

void XdndDragSource::answer(const xcb_selection_request_event_t& request) {
  xcb_atom_t property = request.property;
  if (request.target == targets_atom_) {
    // A TARGETS request asks which formats are on offer, so the reply is the list of atoms.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                        32, static_cast<uint32_t>(targets_.size()), targets_.data());
  } else if (std::find(targets_.begin(), targets_.end(), request.target) != targets_.end()) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target,
                        8, static_cast<uint32_t>(data_.size()), data_.data());
  } else {
    // A notification with no property tells the requestor that the conversion was refused.
    property = XCB_ATOM_NONE;
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  // Sent after the property is written, because the requestor reads the property as soon as it is
  // notified.
  xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(conn_);
}

}  // namespace orbitnest::testing
