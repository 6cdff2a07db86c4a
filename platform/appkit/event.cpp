#include "platform/appkit/event.h"

#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {

Ref<NSTrackingArea> NSTrackingArea::create(NSRect rect, uint32_t options,
                                           const Ref<NSResponder>& owner) {
  auto area = std::make_shared<NSTrackingArea>();
  area->rect = rect;
  area->options = options;
  area->owner = owner;
  return area;
}

NSTrackingArea::NSTrackingArea() {
  set_objc_class(runtime::toolkit_class("NSTrackingArea"));
}

}  // namespace orbitnest::appkit
