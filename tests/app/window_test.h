#pragma once

// The set-up most window and command tests share: the toolkit harness, and neither windows nor
// process-wide state nor saved files left over from an earlier test, before and after each test.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/ui_statics.h"
#include "core/persistence/store_file.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/loopback_port.h"

namespace orbitnest::testing {

inline void clean_window_state() {
  mac::reset_ui_statics_for_testing();
  mac::reset_app_stores_for_testing();
  if (const auto folder = persistence::data_dir())
    std::filesystem::remove_all(*folder);
  // A damaged store another test left unread is no news to the next one.
  (void)persistence::take_store_file_notices();
}

class WindowTest : public AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean_window_state();
    // Windows are told a DevTools port where nothing answers: at the default one a browser
    // elsewhere on this machine may listen, and a capture or an agent run of the test would
    // reach its pages (one marked with the test's tab id turns a failure into a success). Left
    // set afterwards: changing the environment while the pools' threads read it is a race.
    const std::string refused = std::to_string(refused_loopback_port());
    const char* port = std::getenv("ORBITNEST_CDP_PORT");
    if (port == nullptr || refused != port)
      ::setenv("ORBITNEST_CDP_PORT", refused.c_str(), 1);
  }
  void TearDown() override {
    clean_window_state();
    AppKitTest::TearDown();
  }
};

}  // namespace orbitnest::testing
