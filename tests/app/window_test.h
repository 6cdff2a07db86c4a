#pragma once

// The set-up most window and command tests share: the toolkit harness, and neither windows nor
// process-wide state nor saved files left over from an earlier test, before and after each test.

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/ui_statics.h"
#include "core/persistence/store_file.h"
#include "tests/support/appkit_harness.h"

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
  }
  void TearDown() override {
    clean_window_state();
    AppKitTest::TearDown();
  }
};

}  // namespace orbitnest::testing
