#pragma once

// The shared application object: a run-time subclass of the toolkit's application, which the
// engine's message loop requires of the process's application, made the shared one at start-up.

#include "platform/appkit/application.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac {

class ObApplication : public appkit::NSApplication {
 public:
  static const appkit::runtime::ClassInfo& objc_class_info();
  // `[ObApplication sharedApplication]`: makes an ObApplication the shared application unless
  // one exists already, and answers the shared application (which is of another class when it
  // was made first).
  static appkit::NSApplication& shared_application();
  ObApplication();

  // True exactly while a `sendEvent:` call runs (nested calls included).
  bool is_handling_send_event() const { return handling_send_event_; }
  void set_handling_send_event(bool handling) { handling_send_event_ = handling; }

  // Every event of the process passes here first: trackpad swipes are followed, a first click
  // on an omnibar focuses it, and key presses go to the browser's Escape chain and shortcuts
  // before the toolkit's own routing sees what is left.
  void send_event(const appkit::NSEvent& event) override;
  // Starts the browser's orderly shutdown (once); the process ends when the engine's message
  // loop returns after the last window closed.
  void terminate(appkit::NSObject* sender) override;

 private:
  bool handling_send_event_ = false;
};

// Makes the shared application an ObApplication with the regular activation policy. Throws
// StartupFailure off the main thread or when the shared application is of another class.
void setup_ob_application();

}  // namespace orbitnest::mac
