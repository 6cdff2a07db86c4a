/*
 * Keeps a window's frame, content view, children and keyboard focus in step, and routes input
 * events to views. `send_event` hit-tests mouse events and hands keys to the first responder; what
 * views leave unhandled can come back to the window's own `key_down` and mouse handlers, which run
 * the Tab loop and window dragging. The window itself stands in the first-responder slot when no
 * view has the keyboard, so the slot holds an object from construction on. Showing, hiding and key
 * status are recorded with the shared application, and the window must be owned by a shared
 * pointer before it is ordered out.
 */
#include "platform/appkit/window.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/text_view.h"

namespace orbitnest::appkit {

namespace {

// Whether a right click on `view` would show a menu: it or a view above it has one.
bool has_context_menu(const NSView& view) {
  for (const NSView* v = &view; v != nullptr; v = v->superview()) {
    if (v->menu) return true;
  }
  return false;
}

// Takes a snapshot in tree order, parents before subviews, so that handlers called later don't run
// while the view lists are being walked. The areas are held by reference count, the views by plain
// pointer. A hidden view drops its whole subtree from the result.
void collect_tracking(NSView& view, std::vector<std::pair<NSView*, Ref<NSTrackingArea>>>& out) {
  if (view.is_hidden()) return;
  for (const auto& area : view.tracking_areas()) out.emplace_back(&view, area);
  for (const auto& sub : view.subviews()) collect_tracking(*sub, out);
}

void reset_cursors(NSView& view) {
  // Discarding comes before the hidden test, so a view that has since been hidden loses its old
  // rectangles too. Its subviews are not visited, but `find_cursor` stops at the hidden view as
  // well and doesn't reach theirs.
  view.discard_cursor_rects();
  if (view.is_hidden()) return;
  view.reset_cursor_rects();
  for (const auto& sub : view.subviews()) reset_cursors(*sub);
}

// Walks parents before subviews and lets a later match overwrite an earlier one, so a subview's
// cursor beats its parent's and a later sibling beats an earlier one. Returning at the first match
// would turn that order round.
void find_cursor(const NSView& view, NSPoint window_point, std::optional<NSCursor>& found) {
  if (view.is_hidden()) return;
  const NSRect visible = view.visible_rect();
  const NSPoint local = view.convert_point_from_view(window_point, nullptr);
  for (const auto& rect : view.cursor_rects()) {
    // Clipping to the visible part keeps a view scrolled partly out of sight from setting the
    // cursor over its neighbours.
    if (intersection(rect.rect, visible).contains(local)) found = rect.cursor;
  }
  for (const auto& sub : view.subviews()) find_cursor(*sub, window_point, found);
}

// Asks just whether a view accepts the keyboard in principle. Hidden views are not filtered here,
// so callers that pick from the list still test `can_become_key_view`.
void collect_key_views(NSView& view, std::vector<NSView*>& out) {
  if (view.accepts_first_responder()) out.push_back(&view);
  for (const auto& sub : view.subviews()) collect_key_views(*sub, out);
}

// Reading order: rows from the top, each from the left. A view whose top is above the middle of
// the row's first (topmost) view is beside it, so a field and the taller button next to it share
// a row.
std::vector<NSView*> in_reading_order(std::vector<NSView*> views) {
  struct Placed {
    NSView* view;
    NSRect rect;  // window coordinates, y up
  };
  std::vector<Placed> placed;
  // Views with different parents have unrelated frames; window coordinates make their positions
  // comparable.
  for (NSView* v : views) placed.push_back({v, v->convert_rect_to_view(v->bounds(), nullptr)});
  // Topmost edge first. The sort is stable, so views with equal tops keep their tree order.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.rect.max_y() > b.rect.max_y(); });
  std::vector<NSView*> ordered;
  for (std::size_t row = 0; row < placed.size();) {
    // For example, a button at y 96, height 32 (top 128) sorts before a field at y 100, height 22
    // (top 122). The row's middle is 96 + 16 = 112; 122 is above it, so the field joins the row. A
    // view below with its top at 92 starts the next one.
    const double middle = placed[row].rect.y + placed[row].rect.height / 2;
    std::size_t end = row + 1;
    while (end < placed.size() && placed[end].rect.max_y() > middle) ++end;
    // Only the row's own range is sorted by left edge, which leaves the order of the rows alone.
    std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(row), placed.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const Placed& a, const Placed& b) { return a.rect.x < b.rect.x; });
    for (std::size_t i = row; i < end; ++i) ordered.push_back(placed[i].view);
    // `end` is at least `row + 1`, so the loop advances even when a view is alone in its row.
    row = end;
  }
  return ordered;
}

// The only view of its loop that can take the keyboard keeps it: a lone field tabbed out of
// takes it again, its text selected, rather than the keyboard going nowhere.
NSView* next_or_same(NSView& view, NSView* next) {
  if (next == nullptr && view.can_become_key_view()) return &view;
  return next;
}

// The modulo closes the ring: of three views, index 2 links to (2 + 1) % 3 = 0. A single view
// links to itself, and an empty list never reaches the modulo.
void link_as_loop(const std::vector<NSView*>& views) {
  for (std::size_t i = 0; i < views.size(); ++i) views[i]->set_next_key_view(views[(i + 1) % views.size()]);
}

}  // namespace

namespace {
// One shared instance, made at first use. The values here hold until `set_main_screen` overwrites
// them in place, so a reference obtained earlier from `main_screen` shows the new values.
NSScreen& screen_in_use() {
  static NSScreen screen{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}};
  return screen;
}
}  // namespace

const NSScreen& NSScreen::main_screen() {
  return screen_in_use();
}

void NSScreen::set_main_screen(const NSScreen& screen) {
  screen_in_use() = screen;
}

namespace {

// Hidden views are told as well, so they don't come back with the old scale.
void tell_backing_changed(NSView& view) {
  view.view_did_change_backing_properties();
  for (const auto& subview : view.subviews()) tell_backing_changed(*subview);
}

}  // namespace

void NSWindow::did_change_backing_properties() {
  if (content_view_) tell_backing_changed(*content_view_);
}

// Construction and initialisation are separate steps, so the window already belongs to a shared
// pointer when its content view is attached.
Ref<NSWindow> NSWindow::create(NSRect content_rect, uint64_t style_mask, int backing, bool defer) {
  auto window = std::make_shared<NSWindow>();
  window->init_with_content_rect(content_rect, style_mask, backing, defer);
  return window;
}

void NSWindow::init_with_content_rect(NSRect content_rect, uint64_t mask, int backing_store,
                                      bool defer) {
  style_mask = mask;
  backing = backing_store;
  deferred = defer;
  const bool title_bar =
      (mask & NSWindowStyleMaskTitled) && !(mask & NSWindowStyleMaskFullSizeContentView);
  // The title bar is added on top: y points up, so the origin stays and the height grows. A titled
  // 800 by 600 content gives a frame 628 high; with a full-size content view it stays 600, as the
  // content runs under the bar.
  frame_ = {content_rect.x, content_rect.y, content_rect.width,
            content_rect.height + (title_bar ? kTitleBarHeight : 0)};
  // Comes last because `set_content_view` sizes the view from `content_rect`, which reads
  // `style_mask` and `frame_`.
  set_content_view(NSView::create({0, 0, content_rect.width, content_rect.height}));
}

NSWindow::NSWindow() {
  // Main thread only, like every window.
  static uint64_t last_number = 0;
  // Incremented before use, so the first window gets 1 and 0 is never handed out here.
  window_number_ = ++last_number;
  set_objc_class(runtime::toolkit_class("NSWindow"));
  first_responder_ = this;
  NSApplication::shared().window_created(this);
}

NSWindow::~NSWindow() {
  // Children and the view tree may be held elsewhere and outlive the window, so their plain
  // pointers back to it are cleared. The window needn't leave a parent's list: a parent holds a
  // counted reference, so a listed child isn't destroyed.
  for (auto& child : children_) child->parent_ = nullptr;
  if (content_view_) content_view_->set_window_in_tree(nullptr);
  NSApplication::shared().window_destroyed(this);
}

// The inverse of the sum in `init_with_content_rect`. A titled frame only 20 high gives a content
// height of 0, not -8.
NSRect NSWindow::content_rect() const {
  const bool title_bar = (style_mask & NSWindowStyleMaskTitled) &&
                         !(style_mask & NSWindowStyleMaskFullSizeContentView);
  return {frame_.x, frame_.y, frame_.width,
          std::max(frame_.height - (title_bar ? kTitleBarHeight : 0), 0.0)};
}

// Content and children are brought up to date before the delegate is told, so a handler sees the
// finished layout. Setting the same frame again sends no notification; a change of both size and
// place sends resize first, then move.
void NSWindow::set_frame(NSRect frame, bool) {
  const NSRect old = frame_;
  frame_ = frame;
  if (content_view_) {
    const NSRect content = content_rect();
    content_view_->set_frame({0, 0, content.width, content.height});
  }
  const double dx = frame.x - old.x;
  const double dy = frame.y - old.y;
  if (dx != 0 || dy != 0) {
    // Children keep their distance from the parent: they shift by the same difference and keep
    // their size. Since this goes through their own `set_frame`, grandchildren follow. A pure
    // resize with the origin unchanged leaves them where they are.
    for (auto& child : children_) {
      const NSRect f = child->frame();
      child->set_frame({f.x + dx, f.y + dy, f.width, f.height});
    }
  }
  if (old.size() != frame.size()) notify(&NSWindowDelegate::window_did_resize, "NSWindowDidResizeNotification");
  if (old.origin() != frame.origin()) notify(&NSWindowDelegate::window_did_move, "NSWindowDidMoveNotification");
}

void NSWindow::set_frame_origin(NSPoint origin) {
  set_frame({origin.x, origin.y, frame_.width, frame_.height});
}

// Keeps the top edge in place, so the window grows or shrinks at the bottom. With y 100 and a
// frame height of 628 the top is 728; a content height of 400 with 28 extra gives y 300 and height
// 428, whose top is again 728.
void NSWindow::set_content_size(NSSize size) {
  const double extra = frame_.height - content_rect().height;
  const double top = frame_.max_y();
  set_frame({frame_.x, top - size.height - extra, size.width, size.height + extra});
}

void NSWindow::center() {
  const NSRect screen = NSScreen::main_screen().visible_frame;
  NSRect frame = frame_;
  // A window that can be resized never starts larger than the screen (a laptop's screen may be
  // smaller than a window's default size): its far parts could not be reached.
  if ((style_mask & NSWindowStyleMaskResizable) && screen.width > 0 && screen.height > 0) {
    // The minimum is applied last and wins: on a screen narrower than `min_size`, the window keeps
    // its minimum width.
    frame.width = std::max(std::min(frame.width, screen.width), min_size.width);
    frame.height = std::max(std::min(frame.height, screen.height), min_size.height);
  }
  // Rounded down to whole points: a frame 801 wide on a visible frame 1920 wide gets 559, not
  // 559.5.
  frame.x = screen.x + std::floor((screen.width - frame.width) / 2);
  frame.y = screen.y + std::floor((screen.height - frame.height) / 2);
  set_frame(frame);
}

NSRect NSWindow::convert_rect_to_screen(NSRect rect) const {
  return {frame_.x + rect.x, frame_.y + rect.y, rect.width, rect.height};
}

NSPoint NSWindow::convert_point_to_screen(NSPoint point) const {
  return {frame_.x + point.x, frame_.y + point.y};
}

NSPoint NSWindow::convert_point_from_screen(NSPoint point) const {
  return {point.x - frame_.x, point.y - frame_.y};
}

// Setting the view already in place does nothing, and null leaves the window without content,
// which the methods that use `content_view_` check for.
void NSWindow::set_content_view(const Ref<NSView>& view) {
  if (content_view_ == view) return;
  if (content_view_) {
    // The keyboard is taken back while the old tree is still attached, since the first responder
    // may be one of its views.
    make_first_responder(nullptr);
    content_view_->set_window_in_tree(nullptr);
  }
  content_view_ = view;
  if (!view) return;
  // The view may still sit in another tree; it leaves that before it is sized and attached here.
  view->remove_from_superview();
  const NSRect content = content_rect();
  view->set_frame({0, 0, content.width, content.height});
  view->set_window_in_tree(this);
}

void NSWindow::set_delegate(const Ref<NSObject>& delegate) {
  delegate_ = delegate;
}

// Null when the delegate has gone away or doesn't derive from `NSWindowDelegate`. The delegate is
// held weakly, so the pointer doesn't keep it alive; `notify` takes its own reference for the
// length of a call.
NSWindowDelegate* NSWindow::delegate() const {
  return dynamic_cast<NSWindowDelegate*>(delegate_.lock().get());
}

void NSWindow::notify(void (NSWindowDelegate::*method)(const NSNotification&), const char* name) {
  Ref<NSObject> keep = delegate_.lock();
  if (auto* d = dynamic_cast<NSWindowDelegate*>(keep.get())) (d->*method)({name, this});
}

// The parent is ordered front before its children, so they are reported to the application after
// it, level by level.
void NSWindow::order_in_with_children() {
  visible_ = true;
  NSApplication::shared().window_ordered_front(this);
  for (auto& child : children_) child->order_in_with_children();
}

void NSWindow::order_front(NSObject*) {
  order_in_with_children();
  // Counted here and not in `order_in_with_children`, so children that come in with their parent
  // don't add to their own count.
  ++front_requests_;
  needs_display = true;
}

void NSWindow::order_out(NSObject*) {
  // A window already out isn't reported to the application a second time.
  if (!visible_) return;
  visible_ = false;
  // Callees may drop the last other reference to the window; this one keeps it alive until the
  // method ends. `shared_from_this` requires that a shared pointer owns the window.
  Ref<NSWindow> keep = std::static_pointer_cast<NSWindow>(shared_from_this());
  for (auto& child : children_) child->order_out();
  NSApplication::shared().window_ordered_out(this);
}

void NSWindow::make_key_and_order_front(NSObject* sender) {
  order_front(sender);
  make_key_window();
  make_main_window();
}

void NSWindow::close() {
  order_out();
}

void NSWindow::perform_close(NSObject*) {
  if (NSWindowDelegate* d = delegate(); d != nullptr && !d->window_should_close(*this)) return;
  close();
}

void NSWindow::add_child_window(const Ref<NSWindow>& child, int) {
  if (!child || child.get() == this) return;
  // Also covers a child that is already ours: it is removed and appended again, so it never
  // appears twice in the list.
  if (child->parent_ != nullptr) child->parent_->remove_child_window(child.get());
  child->parent_ = this;
  children_.push_back(child);
  // Under a hidden parent the child waits and is shown when the parent is ordered in.
  if (visible_) child->order_in_with_children();
}

void NSWindow::remove_child_window(NSWindow* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const Ref<NSWindow>& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // Erasing may drop the last reference, and `parent_` is still written afterwards. The child
  // isn't ordered out; it merely stops following the parent.
  Ref<NSWindow> keep = *it;
  children_.erase(it);
  keep->parent_ = nullptr;
}

bool NSWindow::can_become_key_window() const {
  // AppKit's rule: only windows with a title bar (or a resize bar) take the keyboard.
  return (style_mask & (NSWindowStyleMaskTitled | NSWindowStyleMaskResizable)) != 0;
}

bool NSWindow::can_become_main_window() const {
  return can_become_key_window();
}

bool NSWindow::is_key_window() const {
  return NSApplication::shared().key_window() == this;
}

bool NSWindow::is_main_window() const {
  return NSApplication::shared().main_window() == this;
}

void NSWindow::make_key_window() {
  if (!can_become_key_window()) return;
  NSApplication::shared().set_key_window(this);
}

void NSWindow::make_main_window() {
  if (!can_become_main_window()) return;
  NSApplication::shared().set_main_window(this);
}

// Null asks for the window itself. There are two ways to fail: if the current responder refuses to
// resign, it keeps the slot; if the new one refuses to take over, the window is left in the slot.
// False therefore doesn't mean that nothing changed.
bool NSWindow::make_first_responder(NSResponder* responder) {
  NSResponder* target = responder != nullptr ? responder : this;
  if (first_responder_ == target) return true;
  // The focus ring moves.
  needs_display = true;
  if (first_responder_ != this && !first_responder_->resign_first_responder()) return false;
  // The window holds the slot between the two calls, so code run by the target's
  // `become_first_responder` doesn't find the responder that has just resigned.
  first_responder_ = this;
  if (target == this) return true;
  first_responder_ = target;
  if (!target->become_first_responder()) {
    first_responder_ = this;
    return false;
  }
  // A text field that became first responder is edited by the field editor, which then stands in
  // the slot in its place.
  if (field_editor_ && field_editor_->edited_field() == target) first_responder_ = field_editor_.get();
  return true;
}

// Made on first demand and then reused, so the window's fields share one editor and one editing
// session at a time.
NSTextView* NSWindow::field_editor() {
  if (!field_editor_) field_editor_ = NSTextView::create_field_editor();
  return field_editor_.get();
}

// Answers with the field and not its editor, because the field is what the key view loop links;
// Tab must go on from there. The window is no view, so the last cast gives null for it.
NSView* NSWindow::focused_view() const {
  if (auto* editor = dynamic_cast<NSTextView*>(first_responder_); editor && editor->edited_field()) {
    return editor->edited_field();
  }
  return dynamic_cast<NSView*>(first_responder_);
}

std::vector<NSView*> NSWindow::key_views_in_order() {
  std::vector<NSView*> views;
  if (content_view_) collect_key_views(*content_view_, views);
  // One link anywhere counts as a loop made by hand, which is left as it is unless the window
  // recalculates its loop.
  const bool linked = std::any_of(views.begin(), views.end(), [](NSView* v) { return v->next_key_view() != nullptr; });
  if (linked && !autorecalculates_key_view_loop) return views;
  views = in_reading_order(std::move(views));
  link_as_loop(views);
  return views;
}

// Overwrites existing links, including those made by hand.
void NSWindow::recalculate_key_view_loop() {
  std::vector<NSView*> views;
  if (content_view_) collect_key_views(*content_view_, views);
  views = in_reading_order(std::move(views));
  link_as_loop(views);
}

void NSWindow::give_keyboard_to_key_view(NSView* view) {
  if (view == nullptr) return;
  // A text field tabbed into has its whole text selected, so typing replaces it.
  if (auto* field = dynamic_cast<NSTextField*>(view)) {
    field->select_text();
  } else {
    make_first_responder(view);
  }
}

void NSWindow::select_next_key_view(NSObject*) {
  if (NSView* focused = focused_view()) {
    select_key_view_following_view(focused);
    return;
  }
  // Called before the initial responder is looked at, because it may link the views:
  // `next_valid_key_view` below needs links to follow.
  const std::vector<NSView*> views = key_views_in_order();
  // A view since moved to another window is passed over, and the search falls back to the first
  // view able to take the keyboard.
  if (Ref<NSView> initial = initial_first_responder.lock(); initial && initial->window() == this) {
    give_keyboard_to_key_view(initial->can_become_key_view() ? initial.get() : initial->next_valid_key_view());
    return;
  }
  for (NSView* v : views) {
    if (v->can_become_key_view()) {
      give_keyboard_to_key_view(v);
      return;
    }
  }
}

void NSWindow::select_previous_key_view(NSObject*) {
  if (NSView* focused = focused_view()) {
    select_key_view_preceding_view(focused);
    return;
  }
  const std::vector<NSView*> views = key_views_in_order();
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if ((*it)->can_become_key_view()) {
      give_keyboard_to_key_view(*it);
      return;
    }
  }
}

void NSWindow::select_key_view_following_view(NSView* view) {
  if (view == nullptr) return;
  // A window whose views nobody linked has them linked where they are, as AppKit does.
  if (autorecalculates_key_view_loop || view->next_key_view() == nullptr) recalculate_key_view_loop();
  give_keyboard_to_key_view(next_or_same(*view, view->next_valid_key_view()));
}

void NSWindow::select_key_view_preceding_view(NSView* view) {
  if (view == nullptr) return;
  if (autorecalculates_key_view_loop || view->previous_key_view() == nullptr) recalculate_key_view_loop();
  give_keyboard_to_key_view(next_or_same(*view, view->previous_valid_key_view()));
}

void NSWindow::key_down(const NSEvent& event) {
  const bool plain = !(event.modifier_flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl |
                                               NSEventModifierFlagOption));
  // Shift isn't part of `plain`, so Shift+Tab gets in here and picks the direction. Tab with
  // Command, Control or Option goes on to `NSResponder`.
  if (event.key_code == NSKeyCode::tab && plain) {
    if (event.modifier_flags & NSEventModifierFlagShift) {
      select_previous_key_view();
    } else {
      select_next_key_view();
    }
    return;
  }
  NSResponder::key_down(event);
}

void NSWindow::field_editing_ended(NSTextView* editor) {
  // The slot is handed back just when the editor still holds it. If focus has already moved on,
  // the new responder stays.
  if (first_responder_ == editor) first_responder_ = this;
}

// Compares where the pointer is now with the area's `pointer_inside` flag and sends enter or exit
// when the two differ. The move that first comes inside yields an enter event; moved events start
// with the next one.
void NSWindow::update_tracking(const NSEvent& event, bool dragging) {
  if (!content_view_) return;
  std::vector<std::pair<NSView*, Ref<NSTrackingArea>>> areas;
  collect_tracking(*content_view_, areas);
  for (auto& [view, area] : areas) {
    // Skipped areas keep their old flag during a drag. The pass after the button goes up, with
    // `dragging` false, catches up on the crossings.
    if (dragging && !(area->options & NSTrackingEnabledDuringMouseDrag)) continue;
    NSRect region = view->visible_rect();
    // An area 100 wide in a view with just 60 visible reacts up to 60. With
    // `NSTrackingInVisibleRect` the area's own rectangle is ignored and the visible part counts.
    if (!(area->options & NSTrackingInVisibleRect)) region = intersection(region, area->rect);
    const NSPoint local = view->convert_point_from_view(event.location_in_window, nullptr);
    const bool inside = region.contains(local);
    if (inside && area->pointer_inside && (area->options & NSTrackingMouseMoved) &&
        event.type == NSEventType::mouse_moved) {
      if (Ref<NSResponder> owner = area->owner.lock()) {
        NSEvent moved = event;
        moved.type = NSEventType::mouse_moved;
        moved.tracking_area = area.get();
        owner->mouse_moved(moved);
      }
    }
    if (inside == area->pointer_inside) continue;
    // Set before the owner is called, so an update started from its handler doesn't report the
    // same crossing twice. It is also kept current for areas without an owner or without enter and
    // exit events.
    area->pointer_inside = inside;
    Ref<NSResponder> owner = area->owner.lock();
    if (!owner || !(area->options & NSTrackingMouseEnteredAndExited)) continue;
    NSEvent crossing = event;
    crossing.type = inside ? NSEventType::mouse_entered : NSEventType::mouse_exited;
    crossing.tracking_area = area.get();
    if (inside) {
      owner->mouse_entered(crossing);
    } else {
      owner->mouse_exited(crossing);
    }
  }
}

void NSWindow::send_event(const NSEvent& event) {
  // Whatever isn't a key event counts as mouse, scrolling included. A window that ignores the
  // mouse still gets keys.
  const bool mouse = event.type != NSEventType::key_down && event.type != NSEventType::key_up;
  if (mouse && ignores_mouse_events) return;
  // Whatever the event's handlers change shows in the next display pass.
  needs_display = true;
  switch (event.type) {
    case NSEventType::left_mouse_down: {
      NSView* hit = content_view_ ? content_view_->hit_test(event.location_in_window) : nullptr;
      // Holds the view through the handlers below, which may take it out of the tree.
      Ref<NSView> view = hit != nullptr ? hit->shared_view() : nullptr;
      // A click with Control is a context click where a view under it has a context menu.
      if (view && (event.modifier_flags & NSEventModifierFlagControl) && has_context_menu(*view)) {
        if (!is_key_window() && can_become_key_window()) {
          make_key_window();
          make_main_window();
        }
        // `mouse_down_view_` isn't set on this path, so a context click starts neither a view drag
        // nor a window drag.
        view->right_mouse_down(event);
        break;
      }
      if (!is_key_window() && can_become_key_window()) {
        make_key_window();
        make_main_window();
        // The click that activates a window acts only on views that accept the first mouse.
        if (view && !view->accepts_first_mouse(&event)) return;
      }
      if (!view) return;
      // A click into the field being edited stays in its editing session (its editor stands in
      // its place as first responder); making the field first responder again would end the
      // session and start one that selects everything typed so far.
      const bool editing_view = field_editor_ && first_responder_ == field_editor_.get() &&
                                field_editor_->edited_field() == view.get();
      if (view->accepts_first_responder_on_click() && !editing_view) make_first_responder(view.get());
      // Must be set before the call: when the press is left unhandled and reaches the window's
      // `mouse_down`, that method asks this view whether it may move the window.
      mouse_down_view_ = view;
      view->mouse_down(event);
      break;
    }
    case NSEventType::left_mouse_dragged:
      update_tracking(event, true);
      // The view that took the press gets the drag even when the pointer has left it, so there is
      // no hit test here.
      if (mouse_down_view_) mouse_down_view_->mouse_dragged(event);
      break;
    case NSEventType::left_mouse_up: {
      // Moved out before the call, so the press is already over when the view's handler runs and
      // the view stays alive through it.
      Ref<NSView> view = std::move(mouse_down_view_);
      mouse_down_view_ = nullptr;
      if (view) view->mouse_up(event);
      // Ends a window drag even when the view handles the release and the window's own `mouse_up`
      // isn't reached.
      drag_start_.reset();
      update_tracking(event, false);
      break;
    }
    case NSEventType::right_mouse_down: {
      NSView* hit = content_view_ ? content_view_->hit_test(event.location_in_window) : nullptr;
      if (hit != nullptr) hit->right_mouse_down(event);
      break;
    }
    case NSEventType::other_mouse_down: {
      NSView* hit = content_view_ ? content_view_->hit_test(event.location_in_window) : nullptr;
      if (hit == nullptr) break;
      Ref<NSView> view = hit->shared_view();
      // A middle click brings the window to key and main like a left click, but doesn't move the
      // first responder or ask about the first mouse.
      if (!is_key_window() && can_become_key_window()) {
        make_key_window();
        make_main_window();
      }
      view->other_mouse_down(event);
      break;
    }
    case NSEventType::mouse_moved:
      update_tracking(event, false);
      break;
    case NSEventType::scroll_wheel: {
      NSView* hit = content_view_ ? content_view_->hit_test(event.location_in_window) : nullptr;
      if (hit != nullptr) hit->scroll_wheel(event);
      break;
    }
    case NSEventType::key_down:
      // F6 moves between the window's parts as on Linux desktops, whoever has the keyboard: a
      // view that takes every key (a page) never sees it.
      if (event.key_code == NSKeyCode::f6 &&
          !(event.modifier_flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl |
                                    NSEventModifierFlagOption))) {
        if (event.modifier_flags & NSEventModifierFlagShift) {
          select_previous_key_view();
        } else {
          select_next_key_view();
        }
        break;
      }
      // Needs no null check, as the window fills the slot when no view does. A Tab that the
      // responder passes up the chain arrives in `NSWindow::key_down`.
      first_responder_->key_down(event);
      break;
    default:
      break;
  }
}

void NSWindow::mouse_down(const NSEvent& event) {
  drag_start_.reset();
  if (!movable || !mouse_down_view_ || !mouse_down_view_->mouse_down_can_move_window()) return;
  // Without a full-size content view, the content ends below the title bar and no point in it is
  // under the bar. With one 600 high, the strip begins at y 600 - 28 = 572.
  const bool under_title_bar = (style_mask & NSWindowStyleMaskTitled) &&
                               (style_mask & NSWindowStyleMaskFullSizeContentView) &&
                               event.location_in_window.y >= content_rect().height - kTitleBarHeight;
  if (!under_title_bar && !movable_by_window_background) return;
  drag_start_ = WindowDrag{event.location_in_window, frame_.origin()};
}

void NSWindow::mouse_dragged(const NSEvent& event) {
  if (!drag_start_) return;
  // Works from the recorded start and adds up no steps, so nothing drifts. Pressed at (50, 580)
  // with the origin at (200, 100), a drag location of (65, 570) puts the origin at (215, 90).
  set_frame_origin({drag_start_->origin.x + event.location_in_window.x - drag_start_->pointer.x,
                    drag_start_->origin.y + event.location_in_window.y - drag_start_->pointer.y});
}

void NSWindow::mouse_up(const NSEvent&) {
  drag_start_.reset();
}

void NSWindow::invalidate_cursor_rects() {
  if (content_view_) reset_cursors(*content_view_);
}

// Reads the rectangles stored by the last `invalidate_cursor_rects` and doesn't rebuild them.
// Empty when no rectangle holds the point.
std::optional<NSCursor> NSWindow::cursor_at(NSPoint window_point) const {
  std::optional<NSCursor> found;
  if (content_view_) find_cursor(*content_view_, window_point, found);
  return found;
}

// The window's own setting wins; without one it follows the application's.
NSAppearance NSWindow::effective_appearance() const {
  if (appearance) return *appearance;
  return NSApplication::shared().effective_appearance();
}

}  // namespace orbitnest::appkit
