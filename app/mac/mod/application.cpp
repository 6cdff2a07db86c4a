#include "app/mac/mod/application.h"

#include <memory>

#include "app/mac/mod/keyboard_shortcuts.h"
#include "app/mac/mod/omnibar_first_click.h"
#include "app/mac/mod/page_events.h"
#include "app/mac/mod/startup_failure.h"
#include "app/mac/mod/swipe_navigation.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/wheel_zoom.h"
#include "app/mac/mod/window_lifecycle.h"

namespace orbitnest::mac {

using namespace appkit;

const runtime::ClassInfo& ObApplication::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {"orbitnest::mac::ObApplication0.1.0",
       "NSApplication",
       {"CrAppControlProtocol", "CrAppProtocol", "CefAppProtocol"},
       {"sendEvent:", "terminate:", "setHandlingSendEvent:", "isHandlingSendEvent"},
       sizeof(bool)});
  return cls;
}

ObApplication::ObApplication() {
  set_objc_class(objc_class_info());
}

NSApplication& ObApplication::shared_application() {
  objc_class_info();
  NSApplication::install_shared(std::make_shared<ObApplication>());
  return NSApplication::shared();
}

void ObApplication::send_event(const NSEvent& event) {
  const bool outermost = !handling_send_event_;
  handling_send_event_ = true;
  try {
    // While a question waits, its window takes the input; the page behind neither navigates
    // nor loses its omnibar to a click.
    const bool answering = question_waiting();
    if (!answering)
      track_swipe_gesture(event);
    follow_pointer_for_hover(event);
    // The browser's shortcut table runs before AppKit's key equivalents see the key.
    const bool consumed = !answering && (focus_omnibar_on_first_click(event) ||
                                         zoom_page_on_modified_wheel(event) ||
                                         handle_browser_key(event));
    if (!consumed)
      NSApplication::send_event(event);
  } catch (...) {
    if (outermost)
      handling_send_event_ = false;
    throw;
  }
  if (outermost)
    handling_send_event_ = false;
}

void ObApplication::terminate(NSObject*) {
  // A second request (Quit again while windows are still closing) has nothing left to start.
  if (!APP_IS_QUITTING)
    begin_shutdown();
}

void setup_ob_application() {
  NSApplication& app = ObApplication::shared_application();
  if (!is_main_thread())
    throw StartupFailure("setup_ob_application must run on main thread");
  if (!app.is_kind_of_class(ObApplication::objc_class_info().name)) {
    throw StartupFailure("assertion failed: the shared application is not an ObApplication");
  }
  app.activation_policy = NSApplicationActivationPolicy::regular;
}

}  // namespace orbitnest::mac
