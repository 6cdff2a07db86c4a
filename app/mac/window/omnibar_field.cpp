#include "app/mac/window/omnibar_field.h"

#include "app/mac/window/flipped_views.h"
#include "platform/appkit/application.h"

namespace orbitnest::mac::window {

using namespace appkit;

const runtime::ClassInfo& ObOmnibarField::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {run_time_class_name("ObOmnibarField"), "NSTextField", {}, {"textDidEndEditing:"}, 0});
  return cls;
}

ObOmnibarField::ObOmnibarField() {
  set_objc_class(objc_class_info());
}

Ref<ObOmnibarField> ObOmnibarField::create() {
  auto field = std::make_shared<ObOmnibarField>();
  field->set_frame({});
  field->editable = true;
  field->selectable = true;
  field->draws_background = false;
  field->bezeled = false;
  field->focus_ring_type = NSFocusRingTypeNone;
  return field;
}

void ObOmnibarField::text_did_end_editing(const NSNotification& notification) {
  Ref<NSObject> keep = shared_from_this();
  NSTextField::text_did_end_editing(notification);
  if (Ref<NSObject> receiver = target()) {
    NSApplication::shared().send_action("omnibarDidBlurAction:", receiver.get(), this);
  }
}

}  // namespace orbitnest::mac::window
