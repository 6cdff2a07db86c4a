#pragma once

// Windows: frame and content view, ordering in and out, child windows that move with their
// parent, key and main window, first responder with the field editor, event dispatch to views and
// the delegate's notifications.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {

class NSTextView;

inline constexpr uint64_t NSWindowStyleMaskBorderless = 0;
inline constexpr uint64_t NSWindowStyleMaskTitled = 1;
inline constexpr uint64_t NSWindowStyleMaskClosable = 2;
inline constexpr uint64_t NSWindowStyleMaskMiniaturizable = 4;
inline constexpr uint64_t NSWindowStyleMaskResizable = 8;
inline constexpr uint64_t NSWindowStyleMaskFullSizeContentView = 1 << 15;

inline constexpr int NSBackingStoreBuffered = 2;
inline constexpr int NSWindowTitleVisible = 0;
inline constexpr int NSWindowTitleHidden = 1;
inline constexpr int NSWindowAbove = 1;
inline constexpr int NSWindowBelow = -1;
// Height of the title bar above the content of a titled window.
inline constexpr double kTitleBarHeight = 28;

// The window's delegate. Implementations are NSObjects that also derive from this.
class NSWindowDelegate {
 public:
  virtual ~NSWindowDelegate() = default;
  virtual void window_did_become_key(const NSNotification&) {}
  virtual void window_did_resign_key(const NSNotification&) {}
  virtual void window_did_resize(const NSNotification&) {}
  virtual void window_did_move(const NSNotification&) {}
  virtual bool window_should_close(NSWindow&) { return true; }
};

// The screen the windows are placed on: one display whose visible frame leaves out the menu bar.
struct NSScreen {
  NSRect frame;
  NSRect visible_frame;
  // Pixels per point.
  double backing_scale_factor = 1;
  static const NSScreen& main_screen();
  // The display backend tells the toolkit the real screen's size and scale.
  static void set_main_screen(const NSScreen& screen);
};

class NSWindow : public NSResponder, public NSAppearanceCustomization {
 public:
  // `initWithContentRect:styleMask:backing:defer:`; the rectangle is in screen coordinates.
  static Ref<NSWindow> create(NSRect content_rect, uint64_t style_mask, int backing = NSBackingStoreBuffered,
                              bool defer = false);
  NSWindow();
  ~NSWindow() override;
  // The initialiser `create` runs, for subclasses made with their own `create`.
  void init_with_content_rect(NSRect content_rect, uint64_t style_mask, int backing, bool defer);

  uint64_t style_mask = 0;
  int backing = NSBackingStoreBuffered;
  bool deferred = false;
  NSSize min_size;
  bool titlebar_appears_transparent = false;
  int title_visibility = NSWindowTitleVisible;
  std::string title;
  bool released_when_closed = true;
  bool opaque = true;
  std::optional<NSColor> background_color;
  bool has_shadow = true;
  bool ignores_mouse_events = false;
  bool movable = true;
  // A drag anywhere on a view that lets the mouse move the window moves it, not only in the
  // title bar.
  bool movable_by_window_background = false;
  // The view that gets the keyboard when the window is first shown (alerts use it).
  WeakRef<NSView> initial_first_responder;
  // A view asked to be drawn again (see `NSView::set_needs_display`); the display pass clears it.
  bool needs_display = true;
  // `windowNumber`: no two windows of the process ever share it, even when a new window takes
  // the memory of one that went away, so whoever keeps a window's drawing or its X window can
  // tell the new one from the old.
  uint64_t window_number() const { return window_number_; }
  double backing_scale_factor() const { return NSScreen::main_screen().backing_scale_factor; }
  // The screen's scale changed under the window: its views hear of it (the display calls it).
  void did_change_backing_properties();

  // Screen coordinates, origin at the bottom left of the screen.
  const NSRect& frame() const { return frame_; }
  NSRect content_rect() const;
  // Moves and resizes the window; children move along; the delegate hears of both.
  void set_frame(NSRect frame, bool display = true);
  void set_frame_origin(NSPoint origin);
  void set_content_size(NSSize size);
  // Centres the window on the main screen's visible frame.
  void center();
  NSRect convert_rect_to_screen(NSRect rect) const;
  NSPoint convert_point_to_screen(NSPoint point) const;
  NSPoint convert_point_from_screen(NSPoint point) const;

  NSView* content_view() const { return content_view_.get(); }
  void set_content_view(const Ref<NSView>& view);

  void set_delegate(const Ref<NSObject>& delegate);
  NSWindowDelegate* delegate() const;

  // Ordering.
  bool is_visible() const { return visible_; }
  void order_front(NSObject* sender = nullptr);
  // How many times the window was ordered front: each time, the desktop brings it forward (out
  // of the dock, above other programs' windows).
  uint64_t front_requests() const { return front_requests_; }
  void order_out(NSObject* sender = nullptr);
  void make_key_and_order_front(NSObject* sender = nullptr);
  // `close`: ordered out.
  void close();
  // `performClose:`: asks the delegate's `windowShouldClose:` first.
  void perform_close(NSObject* sender = nullptr);

  // Child windows are shown with their parent and move with it.
  void add_child_window(const Ref<NSWindow>& child, int ordered);
  void remove_child_window(NSWindow* child);
  const std::vector<Ref<NSWindow>>& child_windows() const { return children_; }
  NSWindow* parent_window() const { return parent_; }

  // Key and main window.
  virtual bool can_become_key_window() const;
  virtual bool can_become_main_window() const;
  bool is_key_window() const;
  bool is_main_window() const;
  void make_key_window();
  void make_main_window();

  // First responder. With a text field in front, the first responder is the window's field
  // editor, whose edited field is the text field.
  NSResponder* first_responder() const { return first_responder_; }
  bool make_first_responder(NSResponder* responder);
  NSTextView* field_editor();
  // The view that has the keyboard: the first responder, or the field its field editor edits;
  // none while the window itself is first responder.
  NSView* focused_view() const;

  // The key view loop. Tab and Shift+Tab that no view took move the keyboard to the next or the
  // previous view of the loop that can take it, round from the last to the first; a text field
  // comes in with its text selected. From the window itself, Tab starts at the initial first
  // responder (else the first view of the loop) and Shift+Tab at the last view.
  // `recalculate_key_view_loop` links the views that take the keyboard by where they are: rows
  // from the top (views beside each other share a row), each from the left.
  // `autorecalculates_key_view_loop` does that before every move, so views added, moved or
  // removed since are in their place.
  bool autorecalculates_key_view_loop = false;
  void recalculate_key_view_loop();
  void select_next_key_view(NSObject* sender = nullptr);
  void select_previous_key_view(NSObject* sender = nullptr);
  void select_key_view_following_view(NSView* view);
  void select_key_view_preceding_view(NSView* view);
  // A window whose views nobody linked links them where they are at the first Tab.
  // Tab and Shift+Tab (without Control, Command or Option) select the next and previous key view.
  // F6 and Shift+F6 do the same before any view sees them, so they also move on from a view that
  // takes Tab itself (a page).
  void key_down(const NSEvent& event) override;

  // Delivers an event that the application routes to this window.
  virtual void send_event(const NSEvent& event);

  // A mouse-down that no view handled moves the window when the view under the pointer allows it
  // (`mouseDownCanMoveWindow`) and the pointer is in the title bar of a window whose content runs
  // under it, or the window is movable by its background. While the button is down, the window
  // follows the pointer; drag locations count from the window's place at the mouse-down.
  void mouse_down(const NSEvent& event) override;
  void mouse_dragged(const NSEvent& event) override;
  void mouse_up(const NSEvent& event) override;
  bool is_being_dragged() const { return drag_start_.has_value(); }

  // Rebuilds the cursor rectangles of every visible view; `cursor_at` then answers the cursor
  // for a point in window coordinates (the topmost rectangle containing it).
  void invalidate_cursor_rects();
  std::optional<NSCursor> cursor_at(NSPoint window_point) const;

  NSAppearance effective_appearance() const override;

  // Internal: the field editor hands the first-responder slot back when an edit ends by itself.
  void field_editing_ended(NSTextView* editor);

 private:
  void order_in_with_children();
  // The views that take the keyboard, in the loop's order when the window recalculates it or
  // nobody linked them (which links them), else in the order of the tree.
  std::vector<NSView*> key_views_in_order();
  void give_keyboard_to_key_view(NSView* view);
  void update_tracking(const NSEvent& event, bool dragging);
  void notify(void (NSWindowDelegate::*method)(const NSNotification&), const char* name);

  uint64_t window_number_ = 0;
  NSRect frame_;
  Ref<NSView> content_view_;
  WeakRef<NSObject> delegate_;
  bool visible_ = false;
  uint64_t front_requests_ = 0;
  std::vector<Ref<NSWindow>> children_;
  NSWindow* parent_ = nullptr;
  NSResponder* first_responder_ = nullptr;
  Ref<NSTextView> field_editor_;
  Ref<NSView> mouse_down_view_;
  struct WindowDrag {
    NSPoint pointer;  // window coordinates at the mouse-down
    NSPoint origin;   // the window's origin then
  };
  std::optional<WindowDrag> drag_start_;

  friend class NSApplication;
};

}  // namespace orbitnest::appkit
