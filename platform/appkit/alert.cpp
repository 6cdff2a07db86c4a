#include "platform/appkit/alert.h"

#include "platform/appkit/runtime.h"

namespace orbitnest::appkit {

Ref<NSAlert> NSAlert::create() {
  return std::make_shared<NSAlert>();
}

NSAlert::NSAlert() {
  set_objc_class(runtime::toolkit_class("NSAlert"));
  window_ = NSWindow::create({0, 0, 420, 150}, NSWindowStyleMaskTitled);
  window_->released_when_closed = false;
}

NSButton& NSAlert::add_button_with_title(std::string_view title) {
  auto button = NSButton::create({0, 0, 80, 28});
  button->title = std::string(title);
  button->set_tag(NSAlertFirstButtonReturn + static_cast<int64_t>(buttons_.size()));
  if (buttons_.empty()) {
    button->key_equivalent = "\r";
  } else if (title == "Cancel") {
    button->key_equivalent = "\x1b";
  }
  buttons_.push_back(button);
  return *button;
}

void NSAlert::take_keyboard() {
  // The session is known before the keyboard moves, so the window losing it can tell that a
  // question took it, not a window the person chose.
  NSApplication::shared().set_modal_window(window_.get());
  window_->make_key_and_order_front();
  if (Ref<NSView> first = window_->initial_first_responder.lock()) {
    window_->make_first_responder(first.get());
  }
}

NSModalResponse NSAlert::run_modal() {
  Ref<NSObject> keep = shared_from_this();
  NSApplication& app = NSApplication::shared();
  NSWindow* previous_key = app.key_window();
  NSWindow* previous_modal = app.modal_window();
  lay_out_window();
  if (guards_input && app.modal_script().interactive.alert) {
    // Shown without the keyboard, it is still the session's window: should the window manager
    // hand it the keyboard, the window losing it can tell that a question took it.
    app.set_modal_window(window_.get());
    window_->order_front();
  } else {
    take_keyboard();
  }
  // The keyboard goes back to the window that had it, whose first responder (a field of its
  // own, or the page it shows) never changed.
  struct Close {
    NSWindow& window;
    NSWindow* previous_key;
    NSWindow* previous_modal;
    ~Close() {
      NSApplication& app = NSApplication::shared();
      window.make_first_responder(nullptr);
      if (app.modal_window() == &window) app.set_modal_window(previous_modal);
      window.order_out();
      if (previous_key != nullptr && previous_key->is_visible()) previous_key->make_key_window();
    }
  } close{*window_, previous_key, previous_modal};
  return app.modal_script().run_alert(*this);
}

}  // namespace orbitnest::appkit
