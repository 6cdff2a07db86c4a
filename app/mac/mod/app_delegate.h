#pragma once

// The application's delegate, kept alive in APP_DELEGATE because the application holds its
// delegate weakly.

#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac {

class ObAppDelegate : public appkit::NSObject, public appkit::NSApplicationDelegate {
 public:
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObAppDelegate();

  // Puts the main menu in place and brings the target window forward.
  void application_did_finish_launching(const appkit::NSNotification& notification) override;
  // Links handed over by the system: web and file addresses open as foreground tabs of the
  // target window, or in the next window made when none is open; other schemes are dropped.
  void application_open_urls(const std::vector<appkit::NSURL>& urls) override;
  // Quitting with windows open closes them in order first: the answer is then "not now", and
  // the application ends once the last window is gone.
  int application_should_terminate() override;
  // Clicking the application again makes a window when none is open, else brings the target
  // window forward; the toolkit's own reopen handling is never wanted.
  bool application_should_handle_reopen(bool has_visible_windows) override;
  bool application_supports_secure_restorable_state() override { return true; }
};

// Makes a new ObAppDelegate the shared application's delegate and keeps it in APP_DELEGATE
// (releasing an earlier one). Throws StartupFailure off the main thread.
void setup_ob_app_delegate();

}  // namespace orbitnest::mac
