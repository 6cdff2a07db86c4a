/*
 * Finds the view that should receive a drop by hit-testing the window's content view and climbing
 * its superviews until one has registered a type the drag offers.
 */
#include "platform/appkit/dragging.h"

#include <algorithm>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::appkit {

NSView* dragging_destination_at(NSWindow& window, NSPoint point, const std::vector<std::string>& offered_types) {
  NSView* content = window.content_view();
  if (content == nullptr) return nullptr;
  // An empty list on either side matches nothing, so a view without registered types is passed
  // over.
  const auto takes_one = [&](const NSView& view) {
    return std::any_of(view.registered_dragged_types().begin(), view.registered_dragged_types().end(),
                       [&](const std::string& type) {
                         return std::find(offered_types.begin(), offered_types.end(), type) != offered_types.end();
                       });
  };
  for (NSView* view = content->hit_test(point); view != nullptr; view = view->superview()) {
    if (takes_one(*view)) return view;
  }
  return nullptr;
}

}  // namespace orbitnest::appkit
