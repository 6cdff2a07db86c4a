#include "platform/appkit/scroll_view.h"

#include "platform/appkit/runtime.h"

namespace orbitnest::appkit {

NSClipView::NSClipView() {
  set_objc_class(runtime::toolkit_class("NSClipView"));
}

void NSClipView::set_document_view(const Ref<NSView>& view) {
  if (document_) document_->remove_from_superview();
  document_ = view;
  if (view) add_subview(view);
}

Ref<NSScrollView> NSScrollView::create(NSRect frame) {
  auto scroll = std::make_shared<NSScrollView>();
  scroll->set_frame(frame);
  scroll->clip_->set_frame({0, 0, frame.width, frame.height});
  return scroll;
}

NSScrollView::NSScrollView() : clip_(std::make_shared<NSClipView>()) {
  set_objc_class(runtime::toolkit_class("NSScrollView"));
  clip_->autoresizing_mask = NSViewWidthSizable | NSViewHeightSizable;
  add_subview(clip_);
}

}  // namespace orbitnest::appkit
