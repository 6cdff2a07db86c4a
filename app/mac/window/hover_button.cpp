/*
 * Paints a borderless button by its hover state and gives views their pointer tracking. The
 * tracking area sends enter and exit events to the view itself, which flips one flag and repaints;
 * paint() then works out the layer's look afresh from the stored style, that flag and `enabled`.
 * Since nothing is remembered between paints, a new style applied under the pointer shows its
 * hover colours at once.
 */
#include "app/mac/window/hover_button.h"

#include "app/mac/window/flipped_views.h"

namespace orbitnest::mac::window {

using namespace appkit;

// Removing the old areas first matters because this runs on each tracking update: leftovers would
// report the same crossing more than once. With the visible-rect option AppKit follows the view's
// visible part and ignores `rect`, so an empty one works too.
void replace_tracking_area(NSView& view, NSRect rect) {
  while (!view.tracking_areas().empty()) view.remove_tracking_area(view.tracking_areas().back().get());
  auto owner = std::static_pointer_cast<NSResponder>(view.shared_from_this());
  view.add_tracking_area(NSTrackingArea::create(
      rect, NSTrackingMouseEnteredAndExited | NSTrackingActiveInActiveApp | NSTrackingInVisibleRect,
      owner));
}

const runtime::ClassInfo& ObHoverButton::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {run_time_class_name("ObHoverButton"),
       "NSButton",
       {},
       {"isFlipped", "mouseDownCanMoveWindow", "acceptsFirstResponder", "acceptsFirstMouse:",
        "updateTrackingAreas", "mouseEntered:", "mouseExited:", "resetCursorRects"},
       sizeof(HoverStyle) + sizeof(bool)});
  return cls;
}

ObHoverButton::ObHoverButton() {
  set_objc_class(objc_class_info());
}

Ref<ObHoverButton> ObHoverButton::create(NSRect frame, std::string_view title,
                                         const Ref<NSObject>& target, std::optional<Selector> action,
                                         int64_t tag) {
  auto button = std::make_shared<ObHoverButton>();
  button->set_frame(frame);
  button->translates_autoresizing_mask_into_constraints = true;
  button->button_type = NSButtonType::momentary_change;
  button->bordered = false;
  button->title = std::string(title);
  button->enabled = true;
  button->set_target(target);
  button->action = std::move(action);
  button->set_tag(tag);
  button->set_wants_layer(true);
  button->update_tracking_areas();
  return button;
}

void ObHoverButton::apply_style(const HoverStyle& style) {
  style_ = style;
  paint();
}

void ObHoverButton::paint() {
  std::optional<theme::Fill> fill = style_.background;
  std::optional<theme::Border> border = style_.border;
  if (hovered_ && enabled) {
    // Fill and border fall back separately, so a style with only a hover fill keeps its normal
    // border.
    if (style_.hover_background) fill = style_.hover_background;
    if (style_.hover_border) border = style_.hover_border;
  }
  theme::style_layer(*this, fill, border, style_.corner_radius);
}

void ObHoverButton::update_tracking_areas() {
  NSButton::update_tracking_areas();
  replace_tracking_area(*this, {});
}

void ObHoverButton::mouse_entered(const NSEvent&) {
  hovered_ = true;
  paint();
}

void ObHoverButton::mouse_exited(const NSEvent&) {
  hovered_ = false;
  paint();
}

void ObHoverButton::reset_cursor_rects() {
  NSButton::reset_cursor_rects();
  // A disabled button adds no rectangle and so keeps the ordinary arrow.
  if (enabled) add_cursor_rect(bounds(), NSCursor::pointing_hand());
}

}  // namespace orbitnest::mac::window
