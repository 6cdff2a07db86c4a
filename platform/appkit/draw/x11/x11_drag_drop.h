#pragma once

// Drops from other programs on the toolkit's windows, over XDND (version 5): every window says it
// takes drops (XdndAware), and as a drag comes over one, the view under the pointer that takes
// what it carries (`dragging_destination_at`) hears of it through its dragging-destination
// methods and decides whether it takes it. The dragged data is read only when it is dropped,
// from the XdndSelection, on a connection of its own (as the clipboard is), so a slow source
// never stalls the window's events. Text comes as UTF8_STRING, text/plain;charset=utf-8,
// text/plain, STRING, TEXT or text/uri-list. Main thread only.

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/dragging.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {
class NSView;
class NSWindow;
}  // namespace orbitnest::appkit

namespace orbitnest::appkit::draw::x11 {

class X11DropTarget {
 public:
  // Where a drag is: the toolkit window shown by an X window and the point (window coordinates)
  // of a place on the screen (root coordinates); none when the X window shows none.
  struct Place {
    NSWindow* window = nullptr;
    NSPoint point;
  };
  using Locate = std::function<std::optional<Place>(xcb_window_t window, int16_t root_x, int16_t root_y)>;

  // `display_name` names the X server for the connection the dropped data is read on.
  X11DropTarget(xcb_connection_t* conn, std::string display_name, Locate locate);
  ~X11DropTarget();

  // Tells sources that the X window takes drops.
  void take_drops_on(xcb_window_t window);
  // An XDND message for one of our windows is handled (true); any other message is not.
  bool handle(const xcb_client_message_event_t& message);
  // The toolkit window is gone: a drag over it ends for its views.
  void window_gone(const NSWindow* window);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The pasteboard types of a drag offering these X targets (by name).
std::vector<std::string> pasteboard_types_of_targets(const std::vector<std::string>& target_names);

}  // namespace orbitnest::appkit::draw::x11
