/*
 * Registers the run-time class that receives the browser's actions and dispatches each selector
 * through the action table. action_entries() supplies the selectors to register, and find_action()
 * the function to run, which is handed the target's window id and the sender.
 */
#include "app/mac/mod/action_target.h"

#include <memory>

#include "app/mac/mod/action_table.h"
#include "app/mac/mod/ui_statics.h"

namespace orbitnest::mac {

const appkit::runtime::ClassInfo& ObActionTarget::objc_class_info() {
  // The static runs the lambda on the first call only; later targets reuse the class.
  static const appkit::runtime::ClassInfo& cls = []() -> const appkit::runtime::ClassInfo& {
    appkit::runtime::ClassDefinition definition{
        "orbitnest::mac::ObActionTarget0.1.0", "NSObject", {}, {}, sizeof(WindowId)};
    for (const ActionEntry& entry : action_entries())
      definition.selectors.emplace_back(entry.selector);
    return appkit::runtime::ensure_class(definition);
  }();
  return cls;
}

appkit::Ref<ObActionTarget> ObActionTarget::create(WindowId window_id) {
  return std::make_shared<ObActionTarget>(window_id);
}

ObActionTarget::ObActionTarget(WindowId window_id) : window_id_(window_id) {
  set_objc_class(objc_class_info());
}

void ObActionTarget::perform_action(const appkit::Selector& selector, appkit::NSObject* sender) {
  const ActionEntry* entry = find_action(selector);
  if (entry == nullptr) {
    // A selector outside the table goes to the base class and leaves ACTIVE_WINDOW_ID as it was.
    NSObject::perform_action(selector, sender);
    return;
  }
  // Before the sender is looked at: an action that then does nothing still leaves its window
  // active.
  if (entry->activation == Activation::yes && window_id_ != 0)
    ACTIVE_WINDOW_ID = window_id_;
  entry->run({window_id_, sender});
}

}  // namespace orbitnest::mac
