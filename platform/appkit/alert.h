#pragma once

// The modal alert: message, informative text, buttons whose answers are 1000, 1001, 1002, an
// optional accessory view, and its own window whose initial first responder gets the keyboard.

#include <chrono>
#include <optional>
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

  // The first button is the default one (Return); a button titled "Cancel" takes Escape. A
  // button's `key_equivalent` set to "" afterwards takes no key.
  NSButton& add_button_with_title(std::string_view title);

  // A question that must only be answered on purpose (a site asking for a device) guards its
  // answer against input meant for something else: keys and clicks that come before it has been
  // on screen for `guarded_input_delay`, and keys held down since before it appeared (until
  // they are let go), answer nothing; and when it appears while the person is typing somewhere
  // (a key pressed within `kTypingPause`, or held), it shows without taking the keyboard, so the
  // typing goes on where it was, until the person clicks it.
  bool guards_input = false;
  std::chrono::milliseconds guarded_input_delay{500};
  static constexpr std::chrono::milliseconds kTypingPause{1000};
  // The answer Escape gives when no button takes Escape; none: Escape does nothing. It is also
  // the safe answer of a session nobody can answer.
  std::optional<NSModalResponse> escape_response;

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
  // Makes the alert window the modal, key window with its initial first responder focused.
  // `run_modal` does it first, unless the alert guards its input and runs on a display, whose
  // session decides when.
  void take_keyboard();

 private:
  std::vector<Ref<NSButton>> buttons_;
  Ref<NSWindow> window_;
};

}  // namespace orbitnest::appkit
