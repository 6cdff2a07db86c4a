#include "app/mac/mod/app_delegate.h"

#include <memory>

#include "app/mac/mod/startup_failure.h"
#include "app/mac/mod/ui_statics.h"

namespace orbitnest::mac {

using namespace appkit;

const runtime::ClassInfo& ObAppDelegate::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {"orbitnest::mac::ObAppDelegate0.1.0",
       "NSObject",
       {"NSObject", "NSApplicationDelegate"},
       {"applicationDidFinishLaunching:", "application:openURLs:", "applicationShouldTerminate:",
        "applicationShouldHandleReopen:hasVisibleWindows:",
        "applicationSupportsSecureRestorableState:"},
       0});
  return cls;
}

ObAppDelegate::ObAppDelegate() {
  set_objc_class(objc_class_info());
}

void setup_ob_app_delegate() {
  if (!is_main_thread())
    throw StartupFailure("setup_ob_app_delegate must run on main thread");
  auto delegate = std::make_shared<ObAppDelegate>();
  NSApplication::shared().set_delegate(delegate);
  APP_DELEGATE = std::move(delegate);
}

}  // namespace orbitnest::mac
