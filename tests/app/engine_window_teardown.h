#pragma once

// The end of a test that opened windows on the real engine: every window's engine browsers are
// closed and given time to go, and the windows, stores and scripted dialogs of the test are
// cleared. Only the engine tests include this; it brings in the engine's browser interface.

#include <chrono>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/support/engine_loop.h"

namespace orbitnest::testing {

inline void close_engine_windows() {
  for (mac::WindowId id : mac::all_window_ids()) {
    if (mac::BrowserUiHandle ui = mac::ui_for_id(id)) {
      for (auto& [tab, browser] : ui->take()->tab_browsers) {
        if (browser && browser->get_host())
          browser->get_host()->close_browser(true);
      }
    }
  }
  run_loop_for(std::chrono::milliseconds(500));
  appkit::NSApplication::shared().modal_script().clear();
  mac::reset_ui_statics_for_testing();
  mac::reset_app_stores_for_testing();
}

}  // namespace orbitnest::testing
