/*
 * Answers the application's launch, link, quit and reopen callbacks by steering the browser
 * windows. What happens turns on whether a window is open: without one, links wait in
 * PENDING_OPEN_URLS, a reopen makes a window and quitting is allowed at once; with one, the target
 * window is used, or closed by begin_shutdown. setup_ob_app_delegate installs the delegate and has
 * to run on the main thread.
 */
#include "app/mac/mod/app_delegate.h"
#include "platform/base/text.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/mac/mod/handed_urls.h"
#include "app/mac/mod/startup_failure.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"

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

namespace {

bool is_openable_scheme(std::string_view url) {
  const std::string lower = text::to_ascii_lower(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://") ||
         lower.starts_with("file://");
}

// The target window (which becomes the active one) to the front with the keyboard.
void bring_target_window_forward() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // The window state is held for this statement alone. The copied reference outlives it, so
  // ordering the window front, which makes AppKit call window delegates, runs with the state
  // released.
  Ref<NSWindow> window = handle->take()->window;
  if (window)
    window->make_key_and_order_front();
}

}  // namespace

void ObAppDelegate::application_did_finish_launching(const NSNotification&) {
  if (!is_main_thread())
    throw StartupFailure("applicationDidFinishLaunching must run on main thread");
  NSApplication& app = NSApplication::shared();
  if (APP_MENU)
    app.main_menu = APP_MENU;
  if (no_windows_open())
    return;
  bring_target_window_forward();
  app.activate();
}

void ObAppDelegate::application_open_urls(const std::vector<NSURL>& urls) {
  std::vector<std::string> kept;
  for (const NSURL& url : urls) {
    if (!url.absolute_string().empty() && is_openable_scheme(url.absolute_string()))
      kept.push_back(url.absolute_string());
  }
  if (kept.empty())
    return;
  if (no_windows_open()) {
    // Appended, so links from several calls keep the order in which they arrived.
    PENDING_OPEN_URLS.insert(PENDING_OPEN_URLS.end(), kept.begin(), kept.end());
    return;
  }
  open_handed_urls(kept);
  bring_target_window_forward();
  if (is_main_thread())
    NSApplication::shared().activate();
}

int ObAppDelegate::application_should_terminate() {
  if (no_windows_open())
    return NSTerminateNow;
  begin_shutdown();
  return NSTerminateCancel;
}

bool ObAppDelegate::application_should_handle_reopen(bool) {
  if (no_windows_open())
    create_browser_window(false, std::nullopt, false);
  else
    bring_target_window_forward();
  return false;
}

ObAppDelegate::ObAppDelegate() {
  set_objc_class(objc_class_info());
}

void setup_ob_app_delegate() {
  if (!is_main_thread())
    throw StartupFailure("setup_ob_app_delegate must run on main thread");
  auto delegate = std::make_shared<ObAppDelegate>();
  // The application gets its copy before the move below empties the local pointer; an earlier
  // delegate is released after it has been replaced.
  NSApplication::shared().set_delegate(delegate);
  APP_DELEGATE = std::move(delegate);
}

}  // namespace orbitnest::mac
