#pragma once

// The target of every button, menu item, context-menu item, list row and text-field action of
// the browser: a run-time class whose 214 action methods are the entry points of the window,
// tab and space commands (and of the library sections, the agent drawer, the update pill and the
// settings window). One instance belongs to each browser window; one, bound to window id 0, is
// the main menu's. It holds nothing but its window id. Main thread only.

#include <string_view>

#include "app/mac/mod/window_id.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac {

class ObActionTarget : public appkit::NSObject {
 public:
  // Registered once per process as "orbitnest::mac::ObActionTarget0.1.0", with every action
  // method in table order and one 8-byte instance variable for the window id.
  static const appkit::runtime::ClassInfo& objc_class_info();
  // `ObActionTarget::new`: an instance bound to the window (0 for the main menu's).
  static appkit::Ref<ObActionTarget> create(WindowId window_id);
  explicit ObActionTarget(WindowId window_id);

  WindowId window_id() const { return window_id_; }

  // Runs the action: makes the target's window the active one first when the action does so
  // (and the id is not 0), then reads the argument from the sender's tag and runs the command.
  void perform_action(const appkit::Selector& selector, appkit::NSObject* sender) override;

 private:
  WindowId window_id_;
};

}  // namespace orbitnest::mac
