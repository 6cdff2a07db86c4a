#pragma once

// Controls: target and action, buttons, text fields with their editing session, image views and
// progress indicators.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {

class NSTextView;

enum class NSTextAlignment { left, center, right, justified, natural };
enum class NSLineBreakMode { by_word_wrapping, by_char_wrapping, by_clipping, by_truncating_head, by_truncating_tail, by_truncating_middle };

class NSControl : public NSView {
 public:
  NSControl();

  // The target is not retained, as in AppKit.
  Ref<NSObject> target() const { return target_.lock(); }
  void set_target(const Ref<NSObject>& target) { target_ = target; }
  std::optional<Selector> action;
  void set_tag(int64_t tag) { tag_ = tag; }
  int64_t tag() const override { return tag_; }
  bool enabled = true;
  std::optional<NSFont> font;
  NSTextAlignment alignment = NSTextAlignment::natural;
  // `sendActionOn:`: the mouse events that send the action.
  uint64_t send_action_on_mask = NSEventMaskLeftMouseUp;

  // `sendAction:to:` through the application, with this control as the sender. False when the
  // control has no action or nobody took it.
  bool send_action();
  // A disabled control is passed over by Tab.
  bool can_become_key_view() const override { return enabled && NSView::can_become_key_view(); }

 private:
  WeakRef<NSObject> target_;
  int64_t tag_ = 0;
};

enum class NSButtonType { momentary_light = 0, push_on_push_off = 1, toggle = 2, switch_button = 3, radio = 4, momentary_change = 5, on_off = 6, momentary_push_in = 7 };
enum class NSCellImagePosition { no_image = 0, image_only = 1, image_left = 2, image_right = 3, image_below = 4, image_above = 5, image_overlaps = 6, image_leading = 7, image_trailing = 8 };

class NSButton : public NSControl {
 public:
  static Ref<NSButton> create(NSRect frame);
  NSButton();

  NSButtonType button_type = NSButtonType::momentary_push_in;
  bool bordered = true;
  std::string title = "Button";
  Ref<NSImage> image;
  NSCellImagePosition image_position = NSCellImagePosition::no_image;
  std::optional<NSColor> content_tint_color;
  int state = 0;
  // Key equivalent of alert buttons ("\r" for the default button).
  std::string key_equivalent;

  // A click: the action is sent on mouse-up inside the button, or at mouse-down when the button
  // sends on mouse-down. A disabled button ignores the mouse.
  void mouse_down(const NSEvent& event) override;
  void mouse_up(const NSEvent& event) override;
  void mouse_dragged(const NSEvent& event) override;
  // Drawn pressed: the mouse went down on the button and is still over it.
  bool is_highlighted() const { return pressed_ && pointer_inside_; }

  // An enabled button takes the keyboard when tabbed to, as with the keyboard navigation Linux
  // desktops always have, but not from a click; Space and Return then press it.
  bool accepts_first_responder() const override { return enabled; }
  bool accepts_first_responder_on_click() const override { return false; }
  void key_down(const NSEvent& event) override;
  // `performClick:`: what a click does, from the keyboard.
  void perform_click(NSObject* sender = nullptr);

 private:
  bool pressed_ = false;
  bool pointer_inside_ = false;
};

// What a text field's delegate hears during an editing session. Implementations are NSObjects
// that also derive from this.
class NSTextFieldDelegate {
 public:
  virtual ~NSTextFieldDelegate() = default;
  // After the first change of an editing session, not when the field takes focus.
  virtual void control_text_did_begin_editing(const NSNotification&) {}
  virtual void control_text_did_change(const NSNotification&) {}
  virtual void control_text_did_end_editing(const NSNotification&) {}
  // `control:textView:doCommandBySelector:`: true when the delegate handled the command, which
  // then does nothing more.
  virtual bool control_text_view_do_command_by_selector(NSControl&, NSTextView&, const Selector&) {
    return false;
  }
};

class NSTextField : public NSControl {
 public:
  static Ref<NSTextField> create(NSRect frame);
  // `labelWithString:`: not editable, not selectable, no bezel, no background.
  static Ref<NSTextField> label_with_string(std::string_view text);
  // `textFieldWithString:`: editable, bezeled, draws its background.
  static Ref<NSTextField> text_field_with_string(std::string_view text);
  NSTextField();

  // The text; while the field is being edited, the field editor's text.
  std::string string_value() const;
  void set_string_value(std::string_view text);

  std::string placeholder_string;
  bool editable = true;
  bool selectable = true;
  bool draws_background = true;
  bool bezeled = true;
  bool bordered = false;
  std::optional<NSColor> text_color;
  std::optional<NSColor> background_color;
  bool uses_single_line_mode = false;
  NSLineBreakMode line_break_mode = NSLineBreakMode::by_clipping;
  int64_t maximum_number_of_lines = 0;
  // `[[field cell] setScrollable:]`.
  bool cell_scrollable = false;

  void set_delegate(const Ref<NSObject>& delegate) { delegate_ = delegate; }
  NSTextFieldDelegate* delegate() const;

  // The field editor while the field is being edited, else none.
  NSTextView* current_editor() const;
  // `selectText:`: makes the field first responder of its window and selects all its text.
  virtual void select_text(NSObject* sender = nullptr);

  bool accepts_first_responder() const override { return selectable || editable; }
  bool become_first_responder() override;
  // A middle click on an editable field pastes the desktop's selection where it fell, as on
  // Linux desktops; a field not being edited starts its session first (its text then ends with
  // what was pasted, the drawing not yet telling where its characters lie).
  void other_mouse_down(const NSEvent& event) override;
  // Text dropped on an editable field goes in where it fell, as a middle click's paste does.
  NSDragOperation dragging_entered(const NSDraggingInfo& info) override;
  bool perform_drag_operation(const NSDraggingInfo& info) override;
  // The left button in the field being edited selects, as its editor tells.
  void mouse_down(const NSEvent& event) override;
  void mouse_dragged(const NSEvent& event) override;
  void mouse_up(const NSEvent& event) override;

  // `textDidEndEditing:` from the field editor: keeps the edited text, tells the delegate and,
  // when editing ended with Return, sends the action and selects the text again for a new
  // session (unless the action moved the keyboard focus elsewhere).
  virtual void text_did_end_editing(const NSNotification& notification);

  // Internal, for the field editor: its text changed (the delegate hears of it), or its session
  // ended with this text.
  void editor_text_did_change(bool first_change);
  void commit_edited_text(std::string text);

 private:
  // Where an event falls across the field, from its left edge.
  double across(const NSEvent& event) const;

  std::string value_;
  WeakRef<NSObject> delegate_;
};

class NSSecureTextField : public NSTextField {
 public:
  static Ref<NSSecureTextField> create(NSRect frame);
  NSSecureTextField();
};

enum class NSImageAlignment { center = 0, top = 1, top_left = 2, top_right = 3, left = 4, bottom = 5, bottom_left = 6, bottom_right = 7, right = 8 };
enum class NSImageScaling { proportionally_down = 0, axes_independently = 1, none = 2, proportionally_up_or_down = 3 };

class NSImageView : public NSControl {
 public:
  static Ref<NSImageView> create(NSRect frame);
  NSImageView();

  Ref<NSImage> image;
  NSImageAlignment image_alignment = NSImageAlignment::center;
  NSImageScaling image_scaling = NSImageScaling::proportionally_down;
  std::optional<NSColor> content_tint_color;
};

enum class NSProgressIndicatorStyle { bar = 0, spinning = 1 };
enum class NSControlSize { regular = 0, small = 1, mini = 2, large = 3 };

class NSProgressIndicator : public NSView {
 public:
  static Ref<NSProgressIndicator> create(NSRect frame);
  NSProgressIndicator();

  NSProgressIndicatorStyle style = NSProgressIndicatorStyle::bar;
  NSControlSize control_size = NSControlSize::regular;
  bool indeterminate = true;
  bool displayed_when_stopped = true;
  double double_value = 0;

  void start_animation(NSObject* = nullptr) { animating_ = true; }
  void stop_animation(NSObject* = nullptr) { animating_ = false; }
  bool is_animating() const { return animating_; }
  // Drawn at all: not hidden, and animating or shown when stopped.
  bool is_showing() const { return !is_hidden() && (animating_ || displayed_when_stopped); }

 private:
  bool animating_ = false;
};

}  // namespace orbitnest::appkit
