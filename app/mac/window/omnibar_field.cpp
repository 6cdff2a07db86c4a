#include "app/mac/window/omnibar_field.h"

#include "app/mac/window/flipped_views.h"
#include "platform/appkit/application.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"

namespace orbitnest::mac::window {

using namespace appkit;

const runtime::ClassInfo& ObOmnibarField::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {run_time_class_name("ObOmnibarField"), "NSTextField", {}, {"selectText:", "textDidEndEditing:"}, 0});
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

void ObOmnibarField::select_text(NSObject* sender) {
  Ref<NSObject> keep = shared_from_this();
  // The field editor takes up the field's text as it starts: the target fills it in before.
  if (Ref<NSObject> receiver = target()) {
    NSApplication::shared().send_action("omnibarWillTakeKeyboardAction:", receiver.get(), this);
  }
  NSTextField::select_text(sender);
}

void ObOmnibarField::text_did_end_editing(const NSNotification& notification) {
  Ref<NSObject> keep = shared_from_this();
  NSTextField::text_did_end_editing(notification);
  if (Ref<NSObject> receiver = target()) {
    NSApplication::shared().send_action("omnibarDidBlurAction:", receiver.get(), this);
  }
}

bool ObOmnibarField::perform_drag_operation(const NSDraggingInfo& info) {
  NSWindow* w = window();
  if (!editable || w == nullptr || info.dragging_pasteboard == nullptr) return false;
  auto dropped = info.dragging_pasteboard->string_for_type(NSPasteboardTypeString);
  if (!dropped) return false;
  // Its first line only: the first of a list of links.
  std::string_view text = text::trim(*dropped);
  text = text.substr(0, text.find_first_of("\r\n"));
  if (text.empty()) return false;
  Ref<NSObject> keep = shared_from_this();
  if (current_editor() == nullptr) w->make_first_responder(this);
  NSTextView* editor = current_editor();
  if (editor == nullptr) return false;
  editor->set_string(text);
  // Straight to the end of editing with Return: a suggestion highlighted in the list is not
  // what was dropped.
  editor->end_editing(NSTextMovementReturn);
  return true;
}

}  // namespace orbitnest::mac::window
