#include "app/mac/mod/default_browser.h"

#include <optional>
#include <string>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac {

namespace {

// Puts the message into the target window's settings window while it is shown, else an alert.
void report_default_browser(const std::string& message) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto ui = handle->take();
    if (ui->settings_view && ui->settings_view->window->is_visible()) {
      ui->settings_status = message;
      ui->refresh_all();
      return;
    }
  }
  dialogs::show_js_alert("Default Browser", message);
}

}  // namespace

void register_as_default_browser() {
  appkit::NSBundle& bundle = appkit::NSBundle::main_bundle();
  if (!bundle.bundle_path().ends_with(".app")) {
    report_default_browser(
        "Run bundled /Applications/orbitnest.app to register orbitnest as your macOS default "
        "browser.");
    return;
  }
  auto& workspace = appkit::NSWorkspace::shared_workspace();
  for (const char* scheme : {"http", "https"})
    workspace.set_default_application_at_url(bundle.bundle_url(), scheme,
                                             [](std::optional<std::string>) {});
  report_default_browser("Requested macOS default browser registration for http and https URLs.");
}

}  // namespace orbitnest::mac
