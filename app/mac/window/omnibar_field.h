#pragma once

// The omnibar's text field. Before its whole text is selected for typing over (F6 or Tab into
// it, Ctrl+L) it tells its target with "omnibarWillTakeKeyboardAction:", so that the target can
// fill it first. When its editing ends, AppKit's own handling runs first (which sends the field's
// action after Return), then the field tells its target that it lost the keyboard with
// "omnibarDidBlurAction:". Main thread only.

#include "platform/appkit/controls.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac::window {

class ObOmnibarField : public appkit::NSTextField {
 public:
  // Empty frame (the toolbar lays it out), editable, selectable, no background, no bezel, no
  // focus ring.
  static appkit::Ref<ObOmnibarField> create();
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObOmnibarField();

  void select_text(appkit::NSObject* sender = nullptr) override;
  void text_did_end_editing(const appkit::NSNotification& notification) override;
  // A text or link dropped on the omnibar replaces what it holds and opens as if typed and
  // entered with Return, as the desktop's browsers do.
  bool perform_drag_operation(const appkit::NSDraggingInfo& info) override;
};

}  // namespace orbitnest::mac::window
