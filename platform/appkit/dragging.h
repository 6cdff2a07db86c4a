#pragma once

// Dropping onto views: what a drag from this program or another brings (`NSDraggingInfo`), and
// the view a drop at a point goes to. A view takes drops of the pasteboard types it registered
// for (`NSView::register_for_dragged_types`) and answers through its dragging-destination
// methods, as in AppKit.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {

class NSPasteboard;
class NSView;
class NSWindow;

using NSDragOperation = uint64_t;
inline constexpr NSDragOperation NSDragOperationNone = 0;
inline constexpr NSDragOperation NSDragOperationCopy = 1;
inline constexpr NSDragOperation NSDragOperationLink = 2;
inline constexpr NSDragOperation NSDragOperationGeneric = 4;

struct NSDraggingInfo {
  NSWindow* dragging_destination_window = nullptr;
  // Where the pointer is, in the window's coordinates.
  NSPoint dragging_location;
  // What is dragged: its types while the drag goes on, its data once dropped.
  NSPasteboard* dragging_pasteboard = nullptr;
  NSDragOperation dragging_source_operation_mask = NSDragOperationCopy;
};

// The pasteboard type of a dragged link, besides its text.
inline constexpr std::string_view NSPasteboardTypeURL = "public.url";

// The deepest visible view under the point (window coordinates) that registered for one of the
// types the drag offers, or one of its ancestors that did; none when no view there takes any.
NSView* dragging_destination_at(NSWindow& window, NSPoint point, const std::vector<std::string>& offered_types);

}  // namespace orbitnest::appkit
