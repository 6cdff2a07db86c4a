#pragma once

// The modal alert: message, informative text, buttons whose answers are 1000, 1001, 1002, an
// optional accessory view, and its own window whose initial first responder gets the keyboard.

#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/window.h"

namespace orbitnest::appkit {

enum class NSAlertStyle { warning = 0, informational = 1, critical = 2 };

class NSAlert : public NSObject {
 public:
  static Ref<NSAlert> create();
  NSAlert();

  std::string message_text;
  std::string informative_text;
  NSAlertStyle alert_style = NSAlertStyle::warning;
  Ref<NSView> accessory_view;

  // The first button is the default one (Return); a button titled "Cancel" takes Escape.
  NSButton& add_button_with_title(std::string_view title);
  const std::vector<Ref<NSButton>>& buttons() const { return buttons_; }
  NSWindow& window() const { return *window_; }
  // Fills the alert window as the user sees it: the alert's symbol at the left, the message in
  // bold and the informative text beside it, the accessory view below them and the buttons at
  // the bottom right, the first one rightmost; the window's height fits them, and it widens for
  // an accessory view wider than the text. The window is titled with the message (the program's
  // name when there is none). `run_modal` does this first.
  void lay_out_window();

  // `runModal`: main thread only. Puts the accessory view in the alert window, makes it key with
  // its initial first responder focused, takes the answer from the modal script, ends any field
  // editing (keeping the typed text), orders the window out and gives the key window back.
  NSModalResponse run_modal();

 private:
  std::vector<Ref<NSButton>> buttons_;
  Ref<NSWindow> window_;
};

}  // namespace orbitnest::appkit
