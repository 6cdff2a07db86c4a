/*
 * Turns mouse events on the split divider into actions for its target. The action carries no
 * values of its own: the target gets this view as sender and reads `delta`, `reset` and dragging()
 * from it, so these must be set before send(). A drag runs from mouse_down() through
 * mouse_dragged() to mouse_up(), each step measured from the event before it, while hover only
 * affects the colour.
 */
#include "app/mac/window/split_divider_view.h"

#include <cmath>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/hover_button.h"
#include "platform/appkit/application.h"

namespace orbitnest::mac::window {

using namespace appkit;

namespace {
// Smaller moves are dropped, not added up.
constexpr double kMinimumMove = 0.5;
}  // namespace

const runtime::ClassInfo& ObSplitDividerView::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {run_time_class_name("ObSplitDividerView"),
       "NSView",
       {},
       {"dealloc", "isFlipped", "mouseDownCanMoveWindow", "acceptsFirstResponder",
        "updateTrackingAreas", "resetCursorRects", "mouseEntered:", "mouseExited:", "mouseDown:",
        "mouseDragged:", "mouseUp:"},
       sizeof(ObSplitDividerView) - sizeof(NSView)});
  return cls;
}

ObSplitDividerView::ObSplitDividerView() {
  set_objc_class(objc_class_info());
}

Ref<ObSplitDividerView> ObSplitDividerView::create(NSRect frame, uint32_t normal_rgb,
                                                   uint32_t hover_rgb, const Ref<NSObject>& target,
                                                   std::optional<Selector> action) {
  auto divider = std::make_shared<ObSplitDividerView>();
  divider->set_frame(frame);
  divider->normal_rgb = normal_rgb;
  divider->hover_rgb = hover_rgb;
  divider->target = target;
  divider->action = std::move(action);
  divider->set_wants_layer(true);
  divider->update_tracking_areas();
  divider->paint();
  return divider;
}

void ObSplitDividerView::set_colors(uint32_t normal, uint32_t hover) {
  normal_rgb = normal;
  hover_rgb = hover;
  paint();
}

void ObSplitDividerView::paint() {
  // Dragging counts as well as hovering, because a fast drag can leave the narrow view behind and
  // trigger an exit; the highlight then holds until the mouse goes up.
  const uint32_t rgb = dragging_ || hovered_ ? hover_rgb : normal_rgb;
  theme::style_layer(*this, theme::Fill{rgb, 1.0}, std::nullopt, 0);
}

void ObSplitDividerView::update_tracking_areas() {
  NSView::update_tracking_areas();
  replace_tracking_area(*this, bounds());
}

void ObSplitDividerView::reset_cursor_rects() {
  add_cursor_rect(bounds(), NSCursor::column_resize());
}

void ObSplitDividerView::mouse_entered(const NSEvent&) {
  hovered_ = true;
  paint();
}

void ObSplitDividerView::mouse_exited(const NSEvent&) {
  hovered_ = false;
  paint();
}

void ObSplitDividerView::send() {
  if (action) NSApplication::shared().send_action(*action, target.get(), this);
}

void ObSplitDividerView::mouse_down(const NSEvent& event) {
  // Returns without starting a drag, so moves made with the button still down are ignored and
  // mouse_up() sends no closing report after the reset.
  if (event.click_count >= 2) {
    reset = true;
    delta = 0.0;
    send();
    return;
  }
  reset = false;
  dragging_ = true;
  moved_ = false;
  last_x = event.location_in_window.x;
  paint();
}

void ObSplitDividerView::mouse_dragged(const NSEvent& event) {
  if (!dragging_) return;
  const double previous = last_x;
  // Updated before the threshold test, so each event is compared with its direct predecessor: x
  // going 100.0, 100.4, 100.8 reports nothing, and a jump to 102.0 then reports 1.2, not 2.0.
  last_x = event.location_in_window.x;
  if (std::abs(last_x - previous) < kMinimumMove) return;
  delta = last_x - previous;
  moved_ = true;
  send();
}

void ObSplitDividerView::mouse_up(const NSEvent&) {
  // Read before the flags are cleared; they must be cleared before send(), since the target tells
  // the closing report from a move by dragging() being false.
  const bool ended_a_move = dragging_ && moved_;
  dragging_ = false;
  moved_ = false;
  reset = false;
  paint();
  // One closing report with no movement, so the drag's result is kept once rather than on every
  // move.
  if (ended_a_move) {
    delta = 0.0;
    send();
  }
}

}  // namespace orbitnest::mac::window
