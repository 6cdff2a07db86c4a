/*
 * Answers the XDND client messages that a drag source sends to the toolkit's X windows. An enter
 * message starts a `Drag` record with the pasteboard types on offer. Each position message finds
 * the view under the pointer, asks it what it would do, and sends that answer back as a status. A
 * leave or drop ends the record, and a drop also sends a finished message. All handlers share the
 * single `drag` pointer, which is null between drags, and messages whose source does not match it
 * change no view. The pasteboard reads its bytes through `DragOffer`, which opens a second X
 * connection on the first read.
 */
#include "platform/appkit/draw/x11/x11_drag_drop.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/appkit/draw/x11/x11_clipboard.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::appkit::draw::x11 {

namespace {

// The protocol version we speak; sources of versions 3 and up are served.
constexpr uint32_t kXdndVersion = 5;
constexpr uint32_t kOldestSource = 3;

// Waits for the server's reply, so each call costs a round trip. The 0 asks the server to create
// the atom if no client has named it yet. A failed request gives `XCB_ATOM_NONE`.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
  if (reply == nullptr) return {};
  // The name in the reply has no terminating zero, so its length is passed, and it is copied
  // before the reply is freed.
  std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
  std::free(reply);
  return name;
}

// What a drag offers, as the pasteboard sees it: the types are known from the drag's start,
// the data is read from the source only when asked for, at the drop.
class DragOffer : public DesktopClipboard {
 public:
  DragOffer(std::string display_name, std::vector<std::string> types)
      : display_name_(std::move(display_name)), types_(std::move(types)) {}

  void publish(const Contents&) override {}
  bool holds_ours() const override { return false; }
  std::vector<std::string> types() override { return types_; }
  std::optional<std::vector<uint8_t>> read(std::string_view type) override {
    // A type that was not offered is refused here, without opening a connection.
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) return std::nullopt;
    // The connection is kept for later reads of the same drag. A failed connect leaves `source_`
    // empty, so the next read tries again.
    if (!source_) {
      auto connected = X11Clipboard::connect(display_name_, 0, X11Selection::drag);
      if (!connected) return std::nullopt;
      source_ = *connected;
    }
    return source_->read(type);
  }
  int64_t taken_by_others() const override { return 0; }

 private:
  std::string display_name_;
  std::vector<std::string> types_;
  std::shared_ptr<X11Clipboard> source_;
};

}  // namespace

// Names must match exactly, and the string type comes first. For example, {"text/uri-list",
// "image/png"} gives string and URL, {"STRING"} gives string alone, and {"image/png"} gives an
// empty list.
std::vector<std::string> pasteboard_types_of_targets(const std::vector<std::string>& target_names) {
  static constexpr std::string_view kText[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain",
                                               "STRING",      "TEXT",                     "text/uri-list"};
  const bool text = std::any_of(target_names.begin(), target_names.end(), [](const std::string& name) {
    return std::find(std::begin(kText), std::end(kText), name) != std::end(kText);
  });
  std::vector<std::string> types;
  if (text) types.emplace_back(NSPasteboardTypeString);
  if (std::find(target_names.begin(), target_names.end(), "text/uri-list") != target_names.end())
    types.emplace_back(NSPasteboardTypeURL);
  return types;
}

struct X11DropTarget::State {
  xcb_connection_t* conn = nullptr;
  std::string display_name;
  Locate locate;
  xcb_atom_t aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0,
             type_list = 0, action_copy = 0;

  // The drag under way over one of our windows.
  struct Drag {
    xcb_window_t source = 0;
    xcb_window_t target = 0;
    std::vector<std::string> types;
    // Views get a pointer to this through `info()`, so it is valid only while the `Drag` lives.
    NSPasteboard pasteboard;
    // Not owned; `window_gone` clears it so that it does not dangle.
    NSWindow* window = nullptr;
    // Weak, because the view may be destroyed while the drag is still over its window.
    WeakRef<NSView> destination;
    NSPoint point;
    // The view's latest answer. It is kept between messages, as `on_drop` decides by it.
    NSDragOperation operation = NSDragOperationNone;
  };
  std::unique_ptr<Drag> drag;

  // Needs a live `drag`. Copy is the only operation offered to views, whatever action the source
  // asked for.
  NSDraggingInfo info() const {
    return {.dragging_destination_window = drag->window,
            .dragging_location = drag->point,
            .dragging_pasteboard = &drag->pasteboard,
            .dragging_source_operation_mask = NSDragOperationCopy};
  }

  void send(xcb_window_t to, xcb_atom_t type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(conn, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // xcb only queues requests; without the flush the source could be left waiting for its answer.
    xcb_flush(conn);
  }

  std::vector<std::string> offered_targets(const xcb_client_message_event_t& message) {
    std::vector<xcb_atom_t> atoms;
    if ((message.data.data32[1] & 1) != 0) {
      // More than three: the source lists them on its window.
      auto* reply = xcb_get_property_reply(
          conn, xcb_get_property(conn, 0, message.data.data32[0], type_list, XCB_ATOM_ATOM, 0, 1024), nullptr);
      if (reply != nullptr && reply->format == 32) {
        const auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes four, so 20 bytes are 5 atoms.
        atoms.assign(list, list + xcb_get_property_value_length(reply) / 4);
      }
      std::free(reply);
    } else {
      for (int i = 2; i < 5; ++i)
        if (message.data.data32[i] != XCB_ATOM_NONE) atoms.push_back(message.data.data32[i]);
    }
    std::vector<std::string> names;
    for (xcb_atom_t atom : atoms) names.push_back(atom_name(conn, atom));
    return names;
  }

  // Needs a live `drag`, so callers run it before resetting the pointer. A view already destroyed
  // is skipped.
  void leave_destination() {
    if (auto view = drag->destination.lock()) view->dragging_exited(info());
    drag->destination.reset();
    drag->operation = NSDragOperationNone;
  }

  void on_enter(const xcb_client_message_event_t& message) {
    if (drag) leave_destination();
    drag.reset();
    // The top byte is the source's version and bit 0 says the types are in a list: 0x05000001 is
    // version 5 with a list. For an older source no drag is recorded, so its positions are
    // refused.
    if ((message.data.data32[1] >> 24) < kOldestSource) return;
    drag = std::make_unique<Drag>();
    drag->source = message.data.data32[0];
    drag->target = message.window;
    drag->types = pasteboard_types_of_targets(offered_targets(message));
    drag->pasteboard.set_desktop_clipboard(std::make_shared<DragOffer>(display_name, drag->types));
  }

  void on_position(const xcb_client_message_event_t& message) {
    const xcb_window_t source = message.data.data32[0];
    if (!drag || drag->source != source) {
      // A position without the start we heard: we take nothing, but the source hears so.
      send(source, status, {message.window, 0, 0, 0, XCB_ATOM_NONE});
      return;
    }
    // The two coordinates share one word, x in the high half. The signed casts keep places left of
    // or above the origin: 0x0064FFF6 is x 100, y -10.
    const auto root_x = static_cast<int16_t>(message.data.data32[2] >> 16);
    const auto root_y = static_cast<int16_t>(message.data.data32[2] & 0xFFFF);
    std::optional<Place> place = locate(message.window, root_x, root_y);
    NSView* now = nullptr;
    if (place) {
      drag->window = place->window;
      drag->point = place->point;
      now = dragging_destination_at(*place->window, place->point, drag->types);
    }
    Ref<NSView> before = drag->destination.lock();
    // On a change of view, the old one hears its exit before the new one hears the entry. The exit
    // already carries the new point, as `drag->point` was updated above.
    if (before.get() != now) {
      leave_destination();
      if (now != nullptr) {
        drag->destination = now->shared_view();
        drag->operation = now->dragging_entered(info());
      }
    } else if (now != nullptr) {
      drag->operation = now->dragging_updated(info());
    }
    const bool takes = drag->operation != NSDragOperationNone;
    // Bit 1: positions keep coming wherever the pointer goes, as the views under it differ.
    send(source, status, {message.window, (takes ? 1u : 0u) | 2u, 0, 0, takes ? action_copy : xcb_atom_t{XCB_ATOM_NONE}});
  }

  void on_leave(const xcb_client_message_event_t& message) {
    if (!drag || drag->source != message.data.data32[0]) return;
    leave_destination();
    drag.reset();
  }

  void on_drop(const xcb_client_message_event_t& message) {
    const xcb_window_t source = message.data.data32[0];
    bool done = false;
    if (drag && drag->source == source) {
      Ref<NSView> view = drag->destination.lock();
      // A view that performs the drop gets no exit call; one that had refused it does.
      if (view && drag->operation != NSDragOperationNone) done = view->perform_drag_operation(info());
      else leave_destination();
    }
    // Only after the view has run, since the pasteboard it reads belongs to the drag.
    drag.reset();
    // Sent even when nothing was taken, because the source keeps its data available until it hears
    // this.
    send(source, finished, {message.window, done ? 1u : 0u, done ? action_copy : xcb_atom_t{XCB_ATOM_NONE}, 0, 0});
  }
};

X11DropTarget::X11DropTarget(xcb_connection_t* conn, std::string display_name, Locate locate)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.conn = conn;
  s.display_name = std::move(display_name);
  s.locate = std::move(locate);
  s.aware = intern(conn, "XdndAware");
  s.enter = intern(conn, "XdndEnter");
  s.position = intern(conn, "XdndPosition");
  s.status = intern(conn, "XdndStatus");
  s.leave = intern(conn, "XdndLeave");
  s.drop = intern(conn, "XdndDrop");
  s.finished = intern(conn, "XdndFinished");
  s.type_list = intern(conn, "XdndTypeList");
  s.action_copy = intern(conn, "XdndActionCopy");
}

X11DropTarget::~X11DropTarget() = default;

void X11DropTarget::take_drops_on(xcb_window_t window) {
  xcb_change_property(state_->conn, XCB_PROP_MODE_REPLACE, window, state_->aware, XCB_ATOM_ATOM, 32, 1,
                      &kXdndVersion);
}

bool X11DropTarget::handle(const xcb_client_message_event_t& message) {
  State& s = *state_;
  // The handlers read the message as 32-bit words, which holds only for this format.
  if (message.format != 32) return false;
  if (message.type == s.enter) s.on_enter(message);
  else if (message.type == s.position) s.on_position(message);
  else if (message.type == s.leave) s.on_leave(message);
  else if (message.type == s.drop) s.on_drop(message);
  else return false;
  return true;
}

// The views get no exit call. The drag record itself stays, so a later position can find another
// window, and a drop before that is answered as not done.
void X11DropTarget::window_gone(const NSWindow* window) {
  State& s = *state_;
  if (!s.drag || s.drag->window != window) return;
  s.drag->destination.reset();
  s.drag->window = nullptr;
  s.drag->operation = NSDragOperationNone;
}

}  // namespace orbitnest::appkit::draw::x11
