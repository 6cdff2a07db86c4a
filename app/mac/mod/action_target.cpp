#include "app/mac/mod/action_target.h"

#include <memory>

#include "app/mac/mod/page_actions.h"
#include "app/mac/mod/space_actions.h"

namespace orbitnest::mac {

using namespace appkit;

const runtime::ClassInfo& ObActionTarget::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {"orbitnest::mac::ObActionTarget0.1.0", "NSObject", {}, [] {
         auto selectors = page_action_selectors();
         for (auto& selector : space_action_selectors())
           selectors.push_back(std::move(selector));
         return selectors;
       }(), sizeof(WindowId)});
  return cls;
}

ObActionTarget::ObActionTarget() {
  set_objc_class(objc_class_info());
}

Ref<ObActionTarget> ObActionTarget::create(WindowId window_id) {
  auto target = std::make_shared<ObActionTarget>();
  target->window_id_ = window_id;
  return target;
}

void ObActionTarget::perform_action(const Selector& selector, NSObject* sender) {
  if (perform_page_action(selector, sender, window_id_))
    return;
  if (perform_space_action(selector, sender, window_id_))
    return;
  NSObject::perform_action(selector, sender);
}

}  // namespace orbitnest::mac
