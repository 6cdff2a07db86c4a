#include "platform/appkit/scroll_view.h"

#include <algorithm>
#include <limits>
#include <utility>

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
  prepare_document();
}

void NSClipView::reconstrain() {
  const NSRect b = bounds();
  const NSPoint origin = constrain_bounds_origin({b.x, b.y});
  if (origin.x != b.x || origin.y != b.y) set_bounds_origin(origin);
  prepare_document();
}

bool NSClipView::scroll_rect_to_visible(NSRect rect) {
  const NSRect b = bounds();
  // Along one axis: the least move that brings [low, low + length) inside [from, from + shown).
  const auto reveal = [](double from, double shown, double low, double length) {
    if (low < from || length > shown) return low;
    if (low + length > from + shown) return low + length - shown;
    return from;
  };
  const NSPoint wanted{reveal(b.x, b.width, rect.x, rect.width), reveal(b.y, b.height, rect.y, rect.height)};
  const NSPoint origin = constrain_bounds_origin(wanted);
  if (origin.x == b.x && origin.y == b.y) return false;
  scroll_to_point(origin);
  return true;
}

void NSClipView::prepare_document() {
  if (!document_)
    return;
  const NSRect b = bounds();
  const NSRect doc = document_->frame();
  document_->prepare_content_in_rect({b.x - doc.x, b.y - doc.y, b.width, b.height});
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
  double dx = event.scrolling_delta_x * step;
  double dy = event.scrolling_delta_y * step;
  const NSRect b = clip_->bounds();
  if (dx == 0 && dy != 0) {
    const double far = std::numeric_limits<double>::max() / 4;
    const auto scrolls = [&](NSPoint low, NSPoint high) {
      const NSPoint a = clip_->constrain_bounds_origin(low);
      const NSPoint z = clip_->constrain_bounds_origin(high);
      return z.x - a.x >= 0.5 || z.y - a.y >= 0.5;
    };
    const bool sideways = scrolls({-far, b.y}, {far, b.y});
    const bool up_and_down = scrolls({b.x, -far}, {b.x, far});
    const bool shift = (event.modifier_flags & NSEventModifierFlagShift) != 0;
    if (sideways && (shift || !up_and_down)) std::swap(dx, dy);
  }
  // A positive delta brings the document's top (or left) into view.
  clip_->scroll_to_point({b.x - dx, document->is_flipped() ? b.y - dy : b.y + dy});
}

namespace {
// The scroller column's width at the scroll view's right edge, and the knob's inside it.
constexpr double kScrollerWidth = 11;
constexpr double kKnobWidth = 7;
constexpr double kKnobMargin = 2;
constexpr double kShortestKnob = 24;
}  // namespace

std::optional<NSScrollView::VerticalRange> NSScrollView::vertical_range() const {
  Ref<NSView> document = clip_->document_view();
  if (!has_vertical_scroller || !document) return std::nullopt;
  const double far = std::numeric_limits<double>::max() / 4;
  const double low = clip_->constrain_bounds_origin({0, -far}).y;
  const double high = clip_->constrain_bounds_origin({0, far}).y;
  if (high - low < 0.5) return std::nullopt;
  return VerticalRange{low, high, document->is_flipped()};
}

std::optional<NSRect> NSScrollView::vertical_knob() const {
  const auto range = vertical_range();
  if (!range) return std::nullopt;
  const double span = range->high - range->low;
  const double visible = clip_->frame().height;
  const double track = frame().height - 2 * kKnobMargin;
  if (track <= 0) return std::nullopt;
  const double length = std::clamp(track * visible / (visible + span), std::min(kShortestKnob, track), track);
  const double y = clip_->bounds().y;
  const double down = std::clamp(range->flipped ? y - range->low : range->high - y, 0.0, span);
  return NSRect{frame().width - kKnobWidth - kKnobMargin, kKnobMargin + (track - length) * down / span, kKnobWidth,
                length};
}

NSView* NSScrollView::hit_test(NSPoint point_in_superview) {
  NSView* hit = NSView::hit_test(point_in_superview);
  if (hit == nullptr || !vertical_knob()) return hit;
  return point_in_superview.x >= frame().max_x() - kScrollerWidth ? this : hit;
}

double NSScrollView::top_down_y(const NSEvent& event) const {
  const NSPoint local = convert_point_from_view(event.location_in_window, nullptr);
  return is_flipped() ? local.y - bounds().y : bounds().max_y() - local.y;
}

void NSScrollView::mouse_down(const NSEvent& event) {
  const auto knob = vertical_knob();
  if (!knob) return NSView::mouse_down(event);
  const double y = top_down_y(event);
  knob_grab_ = y >= knob->y && y < knob->max_y() ? y - knob->y : knob->height / 2;
  drag_knob_to(y);
}

void NSScrollView::mouse_dragged(const NSEvent& event) {
  if (!vertical_knob()) return NSView::mouse_dragged(event);
  drag_knob_to(top_down_y(event));
}

void NSScrollView::drag_knob_to(double y) {
  const auto range = vertical_range();
  const auto knob = vertical_knob();
  if (!range || !knob) return;
  const double travel = frame().height - 2 * kKnobMargin - knob->height;
  const double share = travel > 0 ? std::clamp((y - knob_grab_ - kKnobMargin) / travel, 0.0, 1.0) : 0;
  const double down = share * (range->high - range->low);
  clip_->scroll_to_point({clip_->bounds().x, range->flipped ? range->low + down : range->high - down});
}

NSScrollView::NSScrollView() : clip_(std::make_shared<NSClipView>()) {
  set_objc_class(runtime::toolkit_class("NSScrollView"));
  clip_->autoresizing_mask = NSViewWidthSizable | NSViewHeightSizable;
  add_subview(clip_);
}

}  // namespace orbitnest::appkit
