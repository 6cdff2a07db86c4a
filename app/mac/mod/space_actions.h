#pragma once

// The action methods of a window's action target that run the space, tab group, tab move, split
// view and peek commands: each selector, what it reads from its sender and whether it first
// makes the target's window the active one. Main thread only.

#include <vector>

#include "app/mac/mod/window_id.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::mac {

// The selectors below, for the target's run-time class.
std::vector<appkit::Selector> space_action_selectors();
// Runs the command of the selector when it is one of these; false for any other selector.
bool perform_space_action(const appkit::Selector& selector, appkit::NSObject* sender,
                          WindowId target_window);

}  // namespace orbitnest::mac
