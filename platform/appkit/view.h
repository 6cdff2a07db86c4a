#pragma once

// Responders and views: the view tree with frames in the superview's coordinates, flipped and
// unflipped coordinate systems, conversion between views and the window, hit testing, tracking
// areas, cursor rectangles, layers and autoresizing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/dragging.h"
#include "platform/appkit/event.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"

namespace orbitnest::appkit {

class NSMenu;
class NSWindow;
namespace draw {
class Canvas;
}

class NSResponder : public NSObject {
 public:
  NSResponder();

  virtual NSResponder* next_responder() const { return nullptr; }
  virtual bool accepts_first_responder() const { return false; }
  virtual bool become_first_responder() { return true; }
  virtual bool resign_first_responder() { return true; }

  // Unhandled events go to the next responder, as in AppKit.
  virtual void mouse_down(const NSEvent& event);
  virtual void mouse_dragged(const NSEvent& event);
  virtual void mouse_up(const NSEvent& event);
  // Shows `menu` as a context menu when there is one, else passes the event on.
  virtual void right_mouse_down(const NSEvent& event);
  // A button other than the left and right ones (the middle one: `button_number` 2).
  virtual void other_mouse_down(const NSEvent& event);
  virtual void mouse_entered(const NSEvent& event);
  // Pointer moves over a tracking area that asks for them (NSTrackingMouseMoved).
  virtual void mouse_moved(const NSEvent& event);
  virtual void mouse_exited(const NSEvent& event);
  virtual void key_down(const NSEvent& event);
  virtual void scroll_wheel(const NSEvent& event);

  // The context menu.
  Ref<NSMenu> menu;
};

// Autoresizing mask bits.
inline constexpr uint32_t NSViewMinXMargin = 1;
inline constexpr uint32_t NSViewWidthSizable = 2;
inline constexpr uint32_t NSViewMaxXMargin = 4;
inline constexpr uint32_t NSViewMinYMargin = 8;
inline constexpr uint32_t NSViewHeightSizable = 16;
inline constexpr uint32_t NSViewMaxYMargin = 32;

// `focusRingType`: whether the view shows the keyboard focus ring while it has the keyboard.
inline constexpr int NSFocusRingTypeDefault = 0;
inline constexpr int NSFocusRingTypeNone = 1;

struct NSCursorRect {
  NSRect rect;
  NSCursor cursor;
};

class NSView : public NSResponder, public NSAppearanceCustomization {
 public:
  // `initWithFrame:`.
  static Ref<NSView> create(NSRect frame);
  NSView();
  ~NSView() override;

  // Geometry. The frame is in the superview's coordinates; the bounds origin moves the view's own
  // coordinate system (a clip view scrolls that way).
  const NSRect& frame() const { return frame_; }
  void set_frame(NSRect frame);
  void set_frame_origin(NSPoint origin);
  void set_frame_size(NSSize size);
  NSRect bounds() const { return {bounds_origin_.x, bounds_origin_.y, frame_.width, frame_.height}; }
  void set_bounds_origin(NSPoint origin) { bounds_origin_ = origin; }
  virtual bool is_flipped() const { return false; }

  // The tree.
  // While a text field is edited, the window's field editor has the field as its superview
  // (without being one of its subviews), as in AppKit.
  NSView* superview() const { return superview_; }
  const std::vector<Ref<NSView>>& subviews() const { return subviews_; }
  NSWindow* window() const { return window_; }
  void add_subview(const Ref<NSView>& view);
  void remove_from_superview();
  bool is_descendant_of(const NSView* view) const;
  Ref<NSView> shared_view() { return std::static_pointer_cast<NSView>(shared_from_this()); }

  bool is_hidden() const { return hidden_; }
  // Hiding a view that holds the keyboard focus (or whose subview does) resigns it.
  void set_hidden(bool hidden);
  bool is_hidden_or_has_hidden_ancestor() const;
  // `viewDidUnhide`: the view itself was just made visible again.
  virtual void view_did_unhide() {}

  bool wants_layer() const { return wants_layer_; }
  // Makes the view layer-backed; the layer is created on the first request.
  void set_wants_layer(bool wants);
  CALayer* layer() const { return layer_.get(); }

  uint32_t autoresizing_mask = 0;
  bool autoresizes_subviews = true;
  bool translates_autoresizing_mask_into_constraints = true;
  std::string tool_tip;
  // `drawRect:` for views whose content the toolkit does not know (the engine's page): called in
  // the display pass after the toolkit drew the view's own state, with the view's rectangle in
  // the window's top-left coordinates.
  virtual void draw_rect(draw::Canvas& canvas, NSRect rect_in_window) const {
    (void)canvas;
    (void)rect_in_window;
  }
  // `setNeedsDisplay:`: the view asks to be drawn again in the window's next display pass.
  bool needs_display = false;
  void set_needs_display(bool flag = true);
  // `prepareContentInRect:`: the clip view of a scroll view asks its document view to make ready
  // what shows of it (`rect`, in the document's coordinates) whenever it scrolls or either of
  // them changes size. A view that builds its content as it comes into view overrides it; the
  // rectangle is kept as `prepared_content_rect`.
  virtual void prepare_content_in_rect(NSRect rect) { prepared_content_rect_ = rect; }
  NSRect prepared_content_rect() const { return prepared_content_rect_; }

  // Conversions between this view and `other` in the same window; a null `other` means the
  // window's coordinates.
  NSPoint convert_point_to_view(NSPoint point, const NSView* other) const;
  NSPoint convert_point_from_view(NSPoint point, const NSView* other) const;
  NSRect convert_rect_to_view(NSRect rect, const NSView* other) const;
  NSRect convert_rect_from_view(NSRect rect, const NSView* other) const;
  // The part of the bounds not clipped by an ancestor; empty while hidden.
  NSRect visible_rect() const;

  // `hitTest:` with a point in the superview's coordinates: the deepest visible view under it.
  virtual NSView* hit_test(NSPoint point_in_superview);
  virtual bool mouse_down_can_move_window() const { return true; }
  virtual bool accepts_first_mouse(const NSEvent* event) const;
  // NSView answers -1; controls and some views have their own tags.
  virtual int64_t tag() const { return -1; }

  // The key view loop: the views Tab and Shift+Tab go through. `set_next_key_view` makes `view`
  // follow this one and this one precede it; neither holds the other. A window that
  // recalculates its loop links it by geometry (see `NSWindow::recalculate_key_view_loop`).
  NSView* next_key_view() const { return next_key_view_.lock().get(); }
  NSView* previous_key_view() const { return previous_key_view_.lock().get(); }
  void set_next_key_view(NSView* view);
  // Whether Tab may give the view the keyboard: it takes it, is in a window, has a size and is
  // not hidden (nor inside a hidden view).
  virtual bool can_become_key_view() const;
  // The first view after (before) this one in the loop that can become the key view; none when
  // no other view of the loop can.
  NSView* next_valid_key_view() const;
  NSView* previous_valid_key_view() const;
  // Whether a click on the view gives it the keyboard. Views that take the keyboard do, except
  // the ones that take it only when tabbed to (buttons), as AppKit's do.
  virtual bool accepts_first_responder_on_click() const { return accepts_first_responder(); }
  int focus_ring_type = NSFocusRingTypeDefault;

  const std::vector<Ref<NSTrackingArea>>& tracking_areas() const { return tracking_areas_; }
  void add_tracking_area(const Ref<NSTrackingArea>& area);
  void remove_tracking_area(const NSTrackingArea* area);
  virtual void update_tracking_areas() {}

  // Drops: the pasteboard types the view takes (`registerForDraggedTypes:`), and what it does
  // as a drag comes over it, moves, leaves and is dropped. A view takes nothing unless it says so.
  void register_for_dragged_types(std::vector<std::string> types) { dragged_types_ = std::move(types); }
  void unregister_dragged_types() { dragged_types_.clear(); }
  const std::vector<std::string>& registered_dragged_types() const { return dragged_types_; }
  virtual NSDragOperation dragging_entered(const NSDraggingInfo& info) {
    (void)info;
    return NSDragOperationNone;
  }
  virtual NSDragOperation dragging_updated(const NSDraggingInfo& info) { return dragging_entered(info); }
  virtual void dragging_exited(const NSDraggingInfo& info) { (void)info; }
  virtual bool perform_drag_operation(const NSDraggingInfo& info) {
    (void)info;
    return false;
  }

  // Cursor rectangles are rebuilt by the window (`NSWindow::invalidate_cursor_rects`), which
  // discards them and calls `reset_cursor_rects` on every visible view.
  virtual void reset_cursor_rects() {}
  // `viewDidChangeBackingProperties`: the screen's device pixels per point changed.
  virtual void view_did_change_backing_properties() {}
  void add_cursor_rect(NSRect rect, const NSCursor& cursor);
  void discard_cursor_rects() { cursor_rects_.clear(); }
  const std::vector<NSCursorRect>& cursor_rects() const { return cursor_rects_; }

  NSResponder* next_responder() const override;
  NSAppearance effective_appearance() const override;

  // Internal: the window sets itself on the tree it holds.
  void set_window_in_tree(NSWindow* window);

 protected:
  // The field editor's place in front of the field it edits; none when editing ends.
  void set_stand_in_superview(NSView* parent);

 private:
  // Makes the window its own first responder when the focus is in this view or below it.
  void give_up_focus_within();
  NSPoint to_superview(NSPoint point) const;
  NSPoint from_superview(NSPoint point) const;
  bool superview_is_flipped() const;
  void resize_subviews(NSSize old_size);
  void resize_with_superview(NSSize old_superview_size, NSSize new_superview_size);

  NSRect frame_;
  NSPoint bounds_origin_;
  NSRect prepared_content_rect_;
  NSView* superview_ = nullptr;
  NSWindow* window_ = nullptr;
  std::vector<Ref<NSView>> subviews_;
  bool hidden_ = false;
  bool wants_layer_ = false;
  Ref<CALayer> layer_;
  std::vector<Ref<NSTrackingArea>> tracking_areas_;
  std::vector<NSCursorRect> cursor_rects_;
  WeakRef<NSView> next_key_view_;
  WeakRef<NSView> previous_key_view_;
  std::vector<std::string> dragged_types_;
};

}  // namespace orbitnest::appkit
