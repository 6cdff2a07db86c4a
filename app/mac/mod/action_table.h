#pragma once

// The action methods of ObActionTarget, in registration order: each selector, whether it makes
// the target's window the active window first, and what it runs.

#include <span>
#include <string_view>

#include "app/mac/mod/window_id.h"

namespace orbitnest::appkit {
class NSObject;
}

namespace orbitnest::mac {

// yes: the target's window id (when not 0) becomes ACTIVE_WINDOW_ID before anything else.
// no: the action acts on whatever window is active.
// own: the action acts on the target's own window only, without making it active.
enum class Activation { yes, no, own };

struct ActionCall {
  WindowId window_id = 0;
  appkit::NSObject* sender = nullptr;
};

struct ActionEntry {
  std::string_view selector;
  Activation activation;
  void (*run)(const ActionCall&);
};

std::span<const ActionEntry> action_entries();
// None for a selector the target does not have.
const ActionEntry* find_action(std::string_view selector);

}  // namespace orbitnest::mac
