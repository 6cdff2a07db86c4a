#pragma once

// The application's delegate, kept alive in APP_DELEGATE because the application holds its
// delegate weakly.

#include "platform/appkit/application.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac {

class ObAppDelegate : public appkit::NSObject, public appkit::NSApplicationDelegate {
 public:
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObAppDelegate();

  bool application_supports_secure_restorable_state() override { return true; }
};

// Makes a new ObAppDelegate the shared application's delegate and keeps it in APP_DELEGATE
// (releasing an earlier one). Throws StartupFailure off the main thread.
void setup_ob_app_delegate();

}  // namespace orbitnest::mac
