#pragma once

// The target of every control, menu item and list row of a browser window: a run-time class
// whose action methods are the entry points of the window's commands. One instance per window,
// bound to its id, and one bound to 0 for the main menu. Main thread only.

#include "app/mac/mod/window_id.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac {

class ObActionTarget : public appkit::NSObject {
 public:
  static appkit::Ref<ObActionTarget> create(WindowId window_id);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObActionTarget();

  void perform_action(const appkit::Selector& selector, appkit::NSObject* sender) override;

  WindowId window_id() const { return window_id_; }

 private:
  WindowId window_id_ = 0;
};

}  // namespace orbitnest::mac
