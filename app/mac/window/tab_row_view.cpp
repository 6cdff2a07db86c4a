/*
 * Tells a click on a tab row from a reorder drag and shows where a drop would land. mouse_down()
 * records the start, mouse_dragged() turns the distance into `drop_index`, and mouse_up() picks
 * the click action, the reorder action or none. The target is worked out either from equal row
 * spacing or, when the list supplies its slots, from the rows as shown. The target receives the
 * row as sender and can read `tab_id` and `drop_index` from it; the row itself never changes the
 * order.
 */
#include "app/mac/window/tab_row_view.h"

#include <algorithm>
#include <cmath>

#include "app/mac/window/flipped_views.h"
#include "platform/appkit/application.h"

namespace orbitnest::mac::window {

using namespace appkit;

namespace {
// A move shorter than this is still a click.
constexpr double kDragThreshold = 6.0;
}  // namespace

const runtime::ClassInfo& ObTabRowView::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {run_time_class_name("ObTabRowView"),
       "NSView",
       {},
       {"dealloc", "isFlipped", "mouseDownCanMoveWindow", "acceptsFirstResponder",
        "acceptsFirstMouse:", "tag", "updateTrackingAreas", "resetCursorRects", "mouseEntered:",
        "mouseExited:", "mouseDown:", "mouseDragged:", "mouseUp:"},
       sizeof(ObTabRowView) - sizeof(NSView)});
  return cls;
}

ObTabRowView::ObTabRowView() {
  set_objc_class(objc_class_info());
}

Ref<ObTabRowView> ObTabRowView::create(NSRect frame, uint64_t tab_id, uint64_t row_index,
                                       uint64_t row_count, uint32_t accent,
                                       const Ref<NSObject>& target,
                                       std::optional<Selector> click_action,
                                       std::optional<Selector> reorder_action, double row_height,
                                       double row_pitch) {
  auto row = std::make_shared<ObTabRowView>();
  row->set_frame(frame);
  row->tab_id = tab_id;
  row->row_index = row_index;
  row->row_count = row_count;
  row->accent = accent;
  row->target = target;
  row->click_action = std::move(click_action);
  row->reorder_action = std::move(reorder_action);
  row->row_height = row_height;
  row->row_pitch = row_pitch;
  row->drop_index = row_index;
  row->set_wants_layer(true);
  row->update_tracking_areas();
  return row;
}

void ObTabRowView::paint() {
  std::optional<theme::Fill> fill = style.background;
  std::optional<theme::Border> border = style.border;
  // Dragging wins over hovering, and its accent border replaces the style's border even when a
  // hover border is set.
  if (dragging) {
    if (style.hover_background) fill = style.hover_background;
    border = theme::Border{accent, 1.0, 1.5};
  } else if (hovered) {
    if (style.hover_background) fill = style.hover_background;
    if (style.hover_border) border = style.hover_border;
  }
  theme::style_layer(*this, fill, border, style.corner_radius);
}

void ObTabRowView::update_tracking_areas() {
  NSView::update_tracking_areas();
  replace_tracking_area(*this, bounds());
}

void ObTabRowView::reset_cursor_rects() {
  add_cursor_rect(bounds(), NSCursor::pointing_hand());
}

void ObTabRowView::mouse_entered(const NSEvent&) {
  hovered = true;
  paint();
}

void ObTabRowView::mouse_exited(const NSEvent&) {
  hovered = false;
  paint();
}

void ObTabRowView::mouse_down(const NSEvent& event) {
  drag_start_y = event.location_in_window.y;
  dragging = false;
  drop_index = row_index;
}

void ObTabRowView::mouse_dragged(const NSEvent& event) {
  const bool slots = drop_slots && !drop_slots->empty();
  // A lone row has nowhere to go, so it never starts a drag and stays clickable. The test also
  // keeps `row_count - 1` below from wrapping at zero.
  if (slots ? drop_slots->size() < 2 : row_count < 2)
    return;
  // Window coordinates grow upwards, so a move down the list is positive.
  const double dy = drag_start_y - event.location_in_window.y;
  // The threshold counts only until the drag starts. Coming back within 6 points afterwards
  // doesn't make it a click again: the release then finds the row's own index and sends nothing.
  if (!dragging) {
    if (std::abs(dy) < kDragThreshold) return;
    dragging = true;
    paint();
  }
  if (slots) {
    if (!aim_at_shown_rows(dy)) remove_drop_indicator();
    return;
  }
  const double pitch = std::max(row_pitch, 1.0);
  // Worked out in doubles so that an upward drag can go below zero and be clamped instead of
  // wrapping. With row 2 of 4 and a pitch of 40, a dy of 65 gives 2 + round(1.625) = 4, clamped to
  // 3; a dy of -100 gives 2 - 3 = -1, clamped to 0.
  const double target_index = static_cast<double>(row_index) + std::round(dy / pitch);
  drop_index = static_cast<uint64_t>(std::clamp(target_index, 0.0, static_cast<double>(row_count - 1)));
  if (drop_index == row_index) {
    remove_drop_indicator();
    return;
  }
  // Moving up puts the line above the target row and moving down puts it below, matching the side
  // on which the dragged row will end up.
  show_drop_indicator(pitch * static_cast<double>(drop_index), drop_index < row_index);
}

bool ObTabRowView::aim_at_shown_rows(double dy) {
  const std::vector<TabDropSlot>& shown = *drop_slots;
  const auto own = std::find_if(shown.begin(), shown.end(),
                                [&](const TabDropSlot& slot) { return slot.index == row_index; });
  // Without its own slot the row has no starting top to measure from, so the drop is set back to
  // its own index, which sends no reorder.
  if (own == shown.end()) {
    drop_index = row_index;
    return false;
  }
  // The shown row whose top is nearest to where the dragged row's top now is; on a tie the one
  // farther along the drag, as rounding half away from zero does.
  const double aimed_top = own->top + dy;
  // Starts from the row's own slot, so another must be nearer or win a tie. With tops 0, 40 and 80
  // and this row at 40, a dy of 20 aims at 60: both 40 and 80 are 20 away, and 80 wins as the
  // farther from the start.
  const TabDropSlot* best = &*own;
  double best_distance = std::abs(own->top - aimed_top);
  for (const TabDropSlot& slot : shown) {
    const double distance = std::abs(slot.top - aimed_top);
    const bool farther = std::abs(slot.top - own->top) > std::abs(best->top - own->top);
    if (distance < best_distance || (distance == best_distance && farther)) {
      best = &slot;
      best_distance = distance;
    }
  }
  drop_index = best->index;
  if (best == &*own) return false;
  show_drop_indicator(best->top, best->top < own->top);
  return true;
}

// The line goes into the list's superview, so nothing is drawn while the row lacks two levels of
// parents. For a row 36 high with its top at 80, y is 78.5 above it and 116.5 below; the frame is
// inset by 4 on both sides.
void ObTabRowView::show_drop_indicator(double target_top, bool above) {
  NSView* list = superview();
  NSView* container = list != nullptr ? list->superview() : nullptr;
  if (container == nullptr) return;
  const double y = above ? std::max(target_top - 1.5, 0.0)
                         : std::max(row_height, 1.0) + target_top + 0.5;
  const NSRect frame{4, y, std::max(container->frame().width, 80.0) - 8, 2};
  // One line view serves the whole drag and is only moved; it is made again after
  // remove_drop_indicator() has dropped it.
  if (drop_indicator) {
    drop_indicator->set_frame(frame);
    return;
  }
  drop_indicator = NSView::create(frame);
  theme::style_layer(*drop_indicator, theme::Fill{accent, 1.0}, std::nullopt, 1.0);
  container->add_subview(drop_indicator);
}

void ObTabRowView::remove_drop_indicator() {
  if (!drop_indicator) return;
  drop_indicator->remove_from_superview();
  drop_indicator = nullptr;
}

void ObTabRowView::mouse_up(const NSEvent&) {
  // Keeps the row alive until the end, since the action's receiver may rebuild the list and let go
  // of it.
  Ref<NSObject> keep = shared_from_this();
  remove_drop_indicator();
  // Saved before the reset: paint() needs `dragging` false to drop the accent border, while the
  // choice of action below needs the old value.
  const bool was_dragging = dragging;
  dragging = false;
  paint();
  std::optional<Selector> action;
  if (!was_dragging) {
    action = click_action;
  } else if (drop_index != row_index) {
    action = reorder_action;
  }
  if (action) NSApplication::shared().send_action(*action, target.get(), this);
}

}  // namespace orbitnest::mac::window
