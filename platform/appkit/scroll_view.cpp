#include "platform/appkit/scroll_view.h"

#include <algorithm>

#include "platform/appkit/runtime.h"

namespace orbitnest::appkit {

NSClipView::NSClipView() {
  set_objc_class(runtime::toolkit_class("NSClipView"));
}

void NSClipView::set_document_view(const Ref<NSView>& view) {
  if (document_) document_->remove_from_superview();
  document_ = view;
  if (view) add_subview(view);
  reconstrain();
}

NSEdgeInsets NSClipView::effective_content_insets() const {
  if (!automatically_adjusts_content_insets) return content_insets;
  if (const auto* scroll = dynamic_cast<const NSScrollView*>(superview())) return scroll->content_insets;
  return content_insets;
}

NSPoint NSClipView::constrain_bounds_origin(NSPoint proposed) const {
  if (!document_) return proposed;
  const NSRect doc = document_->frame();
  const NSEdgeInsets insets = effective_content_insets();
  const bool flipped = document_->is_flipped();
  // Along each axis: from the document's leading edge less the leading inset, to where the
  // trailing edge plus the trailing inset meets the clip view's far side.
  const auto clamp = [](double value, double low, double high) {
    return std::max(low, std::min(value, std::max(low, high)));
  };
  const double lead_y = flipped ? insets.top : insets.bottom;
  const double trail_y = flipped ? insets.bottom : insets.top;
  return {clamp(proposed.x, doc.x - insets.left, doc.x + doc.width + insets.right - frame().width),
          clamp(proposed.y, doc.y - lead_y, doc.y + doc.height + trail_y - frame().height)};
}

void NSClipView::scroll_to_point(NSPoint point) {
  set_bounds_origin(constrain_bounds_origin(point));
}

void NSClipView::reconstrain() {
  const NSRect b = bounds();
  const NSPoint origin = constrain_bounds_origin({b.x, b.y});
  if (origin.x != b.x || origin.y != b.y) set_bounds_origin(origin);
}

Ref<NSScrollView> NSScrollView::create(NSRect frame) {
  auto scroll = std::make_shared<NSScrollView>();
  scroll->set_frame(frame);
  scroll->clip_->set_frame({0, 0, frame.width, frame.height});
  return scroll;
}

void NSScrollView::scroll_wheel(const NSEvent& event) {
  Ref<NSView> document = clip_->document_view();
  if (!document) {
    NSView::scroll_wheel(event);
    return;
  }
  const double step = event.has_precise_scrolling_deltas ? 1.0 : 10.0;
  const double dx = event.scrolling_delta_x * step;
  const double dy = event.scrolling_delta_y * step;
  const NSRect b = clip_->bounds();
  // A positive delta brings the document's top (or left) into view.
  clip_->scroll_to_point({b.x - dx, document->is_flipped() ? b.y - dy : b.y + dy});
}

NSScrollView::NSScrollView() : clip_(std::make_shared<NSClipView>()) {
  set_objc_class(runtime::toolkit_class("NSScrollView"));
  clip_->autoresizing_mask = NSViewWidthSizable | NSViewHeightSizable;
  add_subview(clip_);
}

}  // namespace orbitnest::appkit
