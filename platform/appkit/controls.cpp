/*
 * Gives buttons and text fields their event handling, and sets the toolkit class of each control
 * as it is constructed. A button turns a press, drag and release, or a key, into one call of
 * `send_action`, which goes through the shared application. A text field keeps its own text but
 * hands editing to its window's field editor, so its mouse, drop and text methods first ask
 * `current_editor` whether a session is running. When a session ends, `text_did_end_editing` tells
 * the delegate, then moves the focus or sends the action.
 */
#include "platform/appkit/controls.h"

#include <algorithm>

#include "platform/appkit/application.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"

namespace orbitnest::appkit {

NSControl::NSControl() {
  set_objc_class(runtime::toolkit_class("NSControl"));
}

// `receiver` holds a strong reference for the length of the call, because the control keeps its
// target only weakly. A target that is unset or already gone is passed on as null.
bool NSControl::send_action() {
  if (!action) return false;
  Ref<NSObject> receiver = target();
  return NSApplication::shared().send_action(*action, receiver.get(), this);
}

Ref<NSButton> NSButton::create(NSRect frame) {
  auto button = std::make_shared<NSButton>();
  button->set_frame(frame);
  return button;
}

NSButton::NSButton() {
  set_objc_class(runtime::toolkit_class("NSButton"));
}

void NSButton::mouse_down(const NSEvent&) {
  if (!enabled) return;
  // Sending here leaves `pressed_` false, so the mouse-up that follows returns early and the
  // action is not sent twice.
  if (send_action_on_mask & NSEventMaskLeftMouseDown) {
    send_action();
    return;
  }
  pressed_ = true;
  pointer_inside_ = true;
  set_needs_display();
}

void NSButton::mouse_dragged(const NSEvent& event) {
  if (!pressed_) return;
  const bool inside = bounds().contains(convert_point_from_view(event.location_in_window, nullptr));
  // Redraws only when the pointer crosses the edge, not on each movement inside or outside it.
  if (inside == pointer_inside_) return;
  pointer_inside_ = inside;
  set_needs_display();
}

void NSButton::mouse_up(const NSEvent& event) {
  // The press is cleared before the `enabled` test, so a button disabled while held down still
  // loses its highlight. The action comes last, after the button's own state is settled.
  const bool was_pressed = pressed_;
  pressed_ = false;
  if (was_pressed) set_needs_display();
  if (!was_pressed || !enabled) return;
  const NSPoint local = convert_point_from_view(event.location_in_window, nullptr);
  if (bounds().contains(local)) send_action();
}

void NSButton::key_down(const NSEvent& event) {
  const bool plain = !(event.modifier_flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl |
                                               NSEventModifierFlagOption));
  const bool presses = event.key_code == NSKeyCode::space || event.key_code == NSKeyCode::return_key ||
                       event.key_code == NSKeyCode::keypad_enter;
  // A repeat is swallowed here rather than passed on. With Command, Control or Option held, the
  // key goes to `NSControl` instead; Shift does not count, so Shift+Space still presses.
  if (presses && plain) {
    // A held key presses once.
    if (!event.is_a_repeat) perform_click();
    return;
  }
  NSControl::key_down(event);
}

void NSButton::perform_click(NSObject*) {
  if (!enabled) return;
  send_action();
}

Ref<NSTextField> NSTextField::create(NSRect frame) {
  auto field = std::make_shared<NSTextField>();
  field->set_frame(frame);
  return field;
}

Ref<NSTextField> NSTextField::label_with_string(std::string_view text) {
  auto label = std::make_shared<NSTextField>();
  label->value_ = std::string(text);
  label->editable = false;
  label->selectable = false;
  label->bezeled = false;
  label->draws_background = false;
  return label;
}

Ref<NSTextField> NSTextField::text_field_with_string(std::string_view text) {
  auto field = std::make_shared<NSTextField>();
  field->value_ = std::string(text);
  return field;
}

NSTextField::NSTextField() {
  set_objc_class(runtime::toolkit_class("NSTextField"));
  register_for_dragged_types({std::string(NSPasteboardTypeString)});
}

std::string NSTextField::string_value() const {
  // During a session the editor's text wins over `value_`, which is why `set_string_value` writes
  // both.
  if (NSTextView* editor = current_editor()) return editor->string();
  return value_;
}

void NSTextField::set_string_value(std::string_view text) {
  value_ = std::string(text);
  if (NSTextView* editor = current_editor()) editor->set_string(text);
}

// Null when the delegate is gone or does not derive from `NSTextFieldDelegate`. The pointer does
// not keep the delegate alive, so fetch it afresh after any callback.
NSTextFieldDelegate* NSTextField::delegate() const {
  return dynamic_cast<NSTextFieldDelegate*>(delegate_.lock().get());
}

NSTextView* NSTextField::current_editor() const {
  NSWindow* w = window();
  if (w == nullptr) return nullptr;
  auto* editor = dynamic_cast<NSTextView*>(w->first_responder());
  // The editor belongs to the window, so being first responder is not enough: it must be editing
  // this field and not another one.
  return editor != nullptr && editor->edited_field() == this ? editor : nullptr;
}

void NSTextField::select_text(NSObject*) {
  NSWindow* w = window();
  if (w == nullptr || !accepts_first_responder()) return;
  // With a session already open, only the selection changes; asking for first responder again is
  // left to the case without one.
  if (NSTextView* editor = current_editor()) {
    editor->select_all();
    return;
  }
  w->make_first_responder(this);
}

bool NSTextField::become_first_responder() {
  NSWindow* w = window();
  if (w == nullptr) return false;
  w->field_editor()->begin_editing(this);
  return true;
}

void NSTextField::other_mouse_down(const NSEvent& event) {
  NSWindow* w = window();
  if (event.button_number != 2 || !editable || !enabled || w == nullptr) {
    NSControl::other_mouse_down(event);
    return;
  }
  if (current_editor() == nullptr) w->make_first_responder(this);
  // Asked for again, since the request for focus above need not have led to a session.
  if (NSTextView* editor = current_editor()) editor->paste_selection_at(across(event));
}

NSDragOperation NSTextField::dragging_entered(const NSDraggingInfo& info) {
  if (!editable || !enabled || info.dragging_pasteboard == nullptr) return NSDragOperationNone;
  const auto types = info.dragging_pasteboard->types();
  return std::find(types.begin(), types.end(), NSPasteboardTypeString) != types.end() ? NSDragOperationCopy
                                                                                      : NSDragOperationNone;
}

bool NSTextField::perform_drag_operation(const NSDraggingInfo& info) {
  NSWindow* w = window();
  if (!editable || !enabled || w == nullptr || info.dragging_pasteboard == nullptr) return false;
  auto text = info.dragging_pasteboard->string_for_type(NSPasteboardTypeString);
  // Empty text is refused before the focus moves, so such a drop does not start a session.
  if (!text || text->empty()) return false;
  if (current_editor() == nullptr) w->make_first_responder(this);
  NSTextView* editor = current_editor();
  if (editor == nullptr) return false;
  // Only the horizontal position is handed on, measured in the field's own coordinates as in
  // `across`.
  editor->drop_text_at(convert_point_from_view(info.dragging_location, nullptr).x, *text);
  return true;
}

void NSTextField::mouse_down(const NSEvent& event) {
  NSTextView* editor = current_editor();
  if (editor == nullptr) {
    NSControl::mouse_down(event);
    return;
  }
  editor->mouse_pressed_at(across(event), event.click_count,
                           (event.modifier_flags & NSEventModifierFlagShift) != 0);
}

void NSTextField::mouse_dragged(const NSEvent& event) {
  if (NSTextView* editor = current_editor()) editor->mouse_dragged_to(across(event));
}

void NSTextField::mouse_up(const NSEvent& event) {
  if (NSTextView* editor = current_editor()) {
    editor->mouse_released();
    return;
  }
  NSControl::mouse_up(event);
}

double NSTextField::across(const NSEvent& event) const {
  return convert_point_from_view(event.location_in_window, nullptr).x;
}

void NSTextField::text_did_end_editing(const NSNotification& notification) {
  // The editor has already handed the text back (see `NSTextView::end_editing`).
  NSNotification note{"NSControlTextDidEndEditingNotification", this, notification.text_movement};
  // The delegate hears first, as it may move the focus, which the tests below then respect.
  if (NSTextFieldDelegate* d = delegate()) d->control_text_did_end_editing(note);
  NSWindow* w = window();
  // Tab and Shift+Tab go on through the window's key views, unless the delegate already moved
  // the keyboard elsewhere.
  const bool tabbed = notification.text_movement == NSTextMovementTab ||
                      notification.text_movement == NSTextMovementBacktab;
  // The window being its own first responder means that no view has taken the keyboard since
  // editing ended.
  if (tabbed && w != nullptr && w->first_responder() == w) {
    if (notification.text_movement == NSTextMovementTab) {
      w->select_key_view_following_view(this);
    } else {
      w->select_key_view_preceding_view(this);
    }
  }
  if (notification.text_movement != NSTextMovementReturn) return;
  send_action();
  // Read again because the action may have taken the field out of its window or moved the focus.
  // If neither happened, `select_text` finds no current editor and makes the field first
  // responder, which opens a new session.
  w = window();
  if (w != nullptr && w->first_responder() == w) select_text();
}

void NSTextField::editor_text_did_change(bool first_change) {
  // Stored before the delegate is called, so `value_` already matches the editor's text. On a
  // session's first change the delegate hears "begin" and then "change"; later changes bring only
  // "change".
  if (NSTextView* editor = current_editor()) value_ = editor->string();
  NSTextFieldDelegate* d = delegate();
  if (d == nullptr) return;
  if (first_change) d->control_text_did_begin_editing({"NSControlTextDidBeginEditingNotification", this});
  // Looked up again because the first callback may have replaced or released the delegate.
  if ((d = delegate()) != nullptr) d->control_text_did_change({"NSControlTextDidChangeNotification", this});
}

// Only stores the text: neither the delegate nor the editor is told from here.
void NSTextField::commit_edited_text(std::string text) {
  value_ = std::move(text);
}

Ref<NSSecureTextField> NSSecureTextField::create(NSRect frame) {
  auto field = std::make_shared<NSSecureTextField>();
  field->set_frame(frame);
  return field;
}

NSSecureTextField::NSSecureTextField() {
  set_objc_class(runtime::toolkit_class("NSSecureTextField"));
}

Ref<NSImageView> NSImageView::create(NSRect frame) {
  auto view = std::make_shared<NSImageView>();
  view->set_frame(frame);
  return view;
}

NSImageView::NSImageView() {
  set_objc_class(runtime::toolkit_class("NSImageView"));
}

Ref<NSProgressIndicator> NSProgressIndicator::create(NSRect frame) {
  auto view = std::make_shared<NSProgressIndicator>();
  view->set_frame(frame);
  return view;
}

// Derives from `NSView` rather than `NSControl`, so it has no target or action.
NSProgressIndicator::NSProgressIndicator() {
  set_objc_class(runtime::toolkit_class("NSProgressIndicator"));
}

}  // namespace orbitnest::appkit
