#include "platform/appkit/view.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"

namespace orbitnest::appkit {
namespace {

// Distributes `delta` over the flexible parts of one axis in proportion to their sizes, as
// AppKit's autoresizing does; returns the new (origin, length).
std::pair<double, double> resize_axis(double origin, double length, double old_parent, double delta,
                                      bool min_flexible, bool size_flexible, bool max_flexible) {
  const double min_margin = origin;
  const double max_margin = old_parent - origin - length;
  double total = 0;
  int flexible = 0;
  for (auto [on, part] : {std::pair{min_flexible, min_margin}, std::pair{size_flexible, length},
                          std::pair{max_flexible, max_margin}}) {
    if (on) {
      total += std::max(part, 0.0);
      ++flexible;
    }
  }
  if (flexible == 0) return {origin, length};
  auto share = [&](double part) {
    return total > 0 ? delta * std::max(part, 0.0) / total : delta / flexible;
  };
  if (min_flexible) origin += share(min_margin);
  if (size_flexible) length += share(length);
  return {origin, length};
}

}  // namespace

NSResponder::NSResponder() {
  set_objc_class(runtime::toolkit_class("NSResponder"));
}

void NSResponder::mouse_down(const NSEvent& event) {
  if (auto* next = next_responder()) next->mouse_down(event);
}
void NSResponder::mouse_dragged(const NSEvent& event) {
  if (auto* next = next_responder()) next->mouse_dragged(event);
}
void NSResponder::mouse_up(const NSEvent& event) {
  if (auto* next = next_responder()) next->mouse_up(event);
}
void NSResponder::right_mouse_down(const NSEvent& event) {
  if (menu) {
    NSView* view = dynamic_cast<NSView*>(this);
    menu->pop_up_context_menu(event, view);
    return;
  }
  if (auto* next = next_responder()) next->right_mouse_down(event);
}
void NSResponder::other_mouse_down(const NSEvent& event) {
  if (auto* next = next_responder()) next->other_mouse_down(event);
}
void NSResponder::mouse_entered(const NSEvent& event) {
  if (auto* next = next_responder()) next->mouse_entered(event);
}
void NSResponder::mouse_moved(const NSEvent& event) {
  if (auto* next = next_responder()) next->mouse_moved(event);
}
void NSResponder::mouse_exited(const NSEvent& event) {
  if (auto* next = next_responder()) next->mouse_exited(event);
}
void NSResponder::key_down(const NSEvent& event) {
  if (auto* next = next_responder()) next->key_down(event);
}
void NSResponder::scroll_wheel(const NSEvent& event) {
  if (auto* next = next_responder()) next->scroll_wheel(event);
}

Ref<NSView> NSView::create(NSRect frame) {
  auto view = std::make_shared<NSView>();
  view->set_frame(frame);
  return view;
}

NSView::NSView() {
  set_objc_class(runtime::toolkit_class("NSView"));
}

NSView::~NSView() {
  for (auto& sub : subviews_) sub->superview_ = nullptr;
}

void NSView::set_frame(NSRect frame) {
  const NSSize old_size = frame_.size();
  if (frame_ == frame) return;
  frame_ = frame;
  set_needs_display();
  if (old_size != frame.size()) resize_subviews(old_size);
  // A clip view keeps its scroll offset inside the document when either changes.
  if (auto* clip = dynamic_cast<NSClipView*>(this)) {
    clip->reconstrain();
  } else if (auto* parent = dynamic_cast<NSClipView*>(superview_); parent && parent->document_view().get() == this) {
    parent->reconstrain();
  }
}

void NSView::set_frame_origin(NSPoint origin) {
  set_frame({origin.x, origin.y, frame_.width, frame_.height});
}

void NSView::set_frame_size(NSSize size) {
  set_frame({frame_.x, frame_.y, size.width, size.height});
}

void NSView::resize_subviews(NSSize old_size) {
  if (!autoresizes_subviews) return;
  for (auto& sub : subviews_) sub->resize_with_superview(old_size, frame_.size());
}

void NSView::resize_with_superview(NSSize old_parent, NSSize new_parent) {
  const uint32_t mask = autoresizing_mask;
  if (mask == 0) return;
  auto [x, width] =
      resize_axis(frame_.x, frame_.width, old_parent.width, new_parent.width - old_parent.width,
                  mask & NSViewMinXMargin, mask & NSViewWidthSizable, mask & NSViewMaxXMargin);
  auto [y, height] =
      resize_axis(frame_.y, frame_.height, old_parent.height, new_parent.height - old_parent.height,
                  mask & NSViewMinYMargin, mask & NSViewHeightSizable, mask & NSViewMaxYMargin);
  set_frame({x, y, std::max(width, 0.0), std::max(height, 0.0)});
}

void NSView::add_subview(const Ref<NSView>& view) {
  if (!view || view.get() == this) return;
  if (view->superview_ != nullptr) view->remove_from_superview();
  view->superview_ = this;
  subviews_.push_back(view);
  view->set_window_in_tree(window_);
  set_needs_display();
}

void NSView::remove_from_superview() {
  NSView* parent = superview_;
  if (parent == nullptr) return;
  Ref<NSView> keep = shared_view();
  // A view leaving the window takes the keyboard focus with it, as in AppKit.
  give_up_focus_within();
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  superview_ = nullptr;
  set_window_in_tree(nullptr);
  parent->set_needs_display();
}

void NSView::give_up_focus_within() {
  NSWindow* w = window_;
  if (w == nullptr) return;
  NSResponder* first = w->first_responder();
  NSView* focused = dynamic_cast<NSView*>(first);
  if (auto* editor = dynamic_cast<NSTextView*>(first); editor && editor->edited_field()) {
    focused = editor->edited_field();
  }
  if (focused != nullptr && (focused == this || focused->is_descendant_of(this))) {
    w->make_first_responder(nullptr);
  }
}

void NSView::set_stand_in_superview(NSView* parent) {
  superview_ = parent;
}

bool NSView::is_descendant_of(const NSView* view) const {
  for (const NSView* v = this; v != nullptr; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

void NSView::set_window_in_tree(NSWindow* window) {
  window_ = window;
  for (auto& sub : subviews_) sub->set_window_in_tree(window);
}

void NSView::set_hidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  // A hidden view cannot be typed into: the focus inside it goes back to the window.
  if (hidden) give_up_focus_within();
  set_needs_display();
  if (!hidden) view_did_unhide();
}

void NSView::set_needs_display(bool flag) {
  needs_display = flag;
  if (flag && window_ != nullptr) window_->needs_display = true;
}

bool NSView::is_hidden_or_has_hidden_ancestor() const {
  for (const NSView* v = this; v != nullptr; v = v->superview_) {
    if (v->hidden_) return true;
  }
  return false;
}

void NSView::set_wants_layer(bool wants) {
  wants_layer_ = wants;
  if (wants && !layer_) layer_ = std::make_shared<CALayer>();
}

bool NSView::superview_is_flipped() const {
  // The window's own coordinates, above the content view, are not flipped.
  return superview_ != nullptr && superview_->is_flipped();
}

NSPoint NSView::to_superview(NSPoint p) const {
  const double x = frame_.x + (p.x - bounds_origin_.x);
  const double local_y = p.y - bounds_origin_.y;
  const double y = is_flipped() == superview_is_flipped() ? frame_.y + local_y
                                                          : frame_.y + frame_.height - local_y;
  return {x, y};
}

NSPoint NSView::from_superview(NSPoint p) const {
  const double x = p.x - frame_.x + bounds_origin_.x;
  const double local_y =
      is_flipped() == superview_is_flipped() ? p.y - frame_.y : frame_.y + frame_.height - p.y;
  return {x, local_y + bounds_origin_.y};
}

NSPoint NSView::convert_point_to_view(NSPoint point, const NSView* other) const {
  for (const NSView* v = this; v != nullptr; v = v->superview_) point = v->to_superview(point);
  if (other == nullptr) return point;
  return other->convert_point_from_view(point, nullptr);
}

NSPoint NSView::convert_point_from_view(NSPoint point, const NSView* other) const {
  if (other != nullptr) point = other->convert_point_to_view(point, nullptr);
  std::vector<const NSView*> chain;
  for (const NSView* v = this; v != nullptr; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->from_superview(point);
  return point;
}

namespace {
NSRect rect_from_corners(NSPoint a, NSPoint b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}
}  // namespace

NSRect NSView::convert_rect_to_view(NSRect rect, const NSView* other) const {
  return rect_from_corners(convert_point_to_view(rect.origin(), other),
                           convert_point_to_view({rect.max_x(), rect.max_y()}, other));
}

NSRect NSView::convert_rect_from_view(NSRect rect, const NSView* other) const {
  return rect_from_corners(convert_point_from_view(rect.origin(), other),
                           convert_point_from_view({rect.max_x(), rect.max_y()}, other));
}

NSRect NSView::visible_rect() const {
  if (is_hidden_or_has_hidden_ancestor()) return {};
  NSRect visible = convert_rect_to_view(bounds(), nullptr);
  for (const NSView* v = superview_; v != nullptr; v = v->superview_) {
    visible = intersection(visible, v->convert_rect_to_view(v->bounds(), nullptr));
  }
  if (visible.is_empty()) return {};
  return convert_rect_from_view(visible, nullptr);
}

NSView* NSView::hit_test(NSPoint point_in_superview) {
  if (hidden_ || !frame_.contains(point_in_superview)) return nullptr;
  const NSPoint local = from_superview(point_in_superview);
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (NSView* hit = (*it)->hit_test(local)) return hit;
  }
  return this;
}

bool NSView::accepts_first_mouse(const NSEvent*) const {
  return false;
}

void NSView::add_tracking_area(const Ref<NSTrackingArea>& area) {
  if (area) tracking_areas_.push_back(area);
}

void NSView::remove_tracking_area(const NSTrackingArea* area) {
  std::erase_if(tracking_areas_, [&](const Ref<NSTrackingArea>& a) { return a.get() == area; });
}

void NSView::add_cursor_rect(NSRect rect, const NSCursor& cursor) {
  cursor_rects_.push_back({rect, cursor});
}

void NSView::set_next_key_view(NSView* view) {
  if (view == nullptr) {
    next_key_view_.reset();
    return;
  }
  next_key_view_ = view->shared_view();
  view->previous_key_view_ = shared_view();
}

bool NSView::can_become_key_view() const {
  return accepts_first_responder() && window_ != nullptr && frame_.width > 0 && frame_.height > 0 &&
         !is_hidden_or_has_hidden_ancestor();
}

NSView* NSView::next_valid_key_view() const {
  // A loop that runs round without one that can is left once it comes back to where it began.
  std::vector<const NSView*> seen{this};
  for (NSView* v = next_key_view(); v != nullptr; v = v->next_key_view()) {
    if (std::find(seen.begin(), seen.end(), v) != seen.end()) return nullptr;
    if (v->can_become_key_view()) return v;
    seen.push_back(v);
  }
  return nullptr;
}

NSView* NSView::previous_valid_key_view() const {
  std::vector<const NSView*> seen{this};
  for (NSView* v = previous_key_view(); v != nullptr; v = v->previous_key_view()) {
    if (std::find(seen.begin(), seen.end(), v) != seen.end()) return nullptr;
    if (v->can_become_key_view()) return v;
    seen.push_back(v);
  }
  return nullptr;
}

NSResponder* NSView::next_responder() const {
  if (superview_ != nullptr) return superview_;
  if (window_ != nullptr && window_->content_view() == this) return window_;
  return nullptr;
}

NSAppearance NSView::effective_appearance() const {
  if (appearance) return *appearance;
  if (superview_ != nullptr) return superview_->effective_appearance();
  if (window_ != nullptr) return window_->effective_appearance();
  return NSApplication::shared().effective_appearance();
}

}  // namespace orbitnest::appkit
