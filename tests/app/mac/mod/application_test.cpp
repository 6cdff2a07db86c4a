#include "app/mac/mod/application.h"

#include <future>

#include <gtest/gtest.h>

#include "app/mac/mod/app_delegate.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/pasteboard.h"
#include "app/mac/mod/startup_failure.h"
#include "app/mac/mod/ui_startup.h"
#include "app/mac/mod/ui_statics.h"
#include "core/adblock/ad_blocker.h"
#include "core/state/clock.h"
#include "platform/appkit/pasteboard.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// The browser makes its application an ObApplication before anything else touches it; so does
// this test program, whatever order its tests run in.
const bool kApplicationInstalled = (ObApplication::shared_application(), true);

std::string failure_off_main_thread(void (*step)()) {
  return std::async(std::launch::async,
                    [step] {
                      try {
                        step();
                      } catch (const StartupFailure& failure) {
                        return std::string(failure.what());
                      }
                      return std::string("no failure");
                    })
      .get();
}

class ApplicationObjects : public ::testing::Test {
 protected:
  void SetUp() override { reset_ui_statics_for_testing(); }
  void TearDown() override {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
  }
};

TEST_F(ApplicationObjects, TheSharedApplicationBecomesAnObApplication) {
  ASSERT_TRUE(kApplicationInstalled);
  NSApplication::shared().activation_policy = NSApplicationActivationPolicy::prohibited;
  setup_ob_application();
  setup_ob_application();  // the class is registered once; a second set-up changes nothing

  NSApplication& app = NSApplication::shared();
  EXPECT_TRUE(app.is_kind_of_class("NSApplication"));
  ASSERT_TRUE(app.is_kind_of_class(ObApplication::objc_class_info().name));
  EXPECT_EQ(app.activation_policy, NSApplicationActivationPolicy::regular);
  EXPECT_TRUE(app.responds_to_selector("isHandlingSendEvent"));
  EXPECT_EQ(&ObApplication::objc_class_info(),
            runtime::find_class(ObApplication::objc_class_info().name));
  EXPECT_FALSE(static_cast<ObApplication&>(app).is_handling_send_event());
}

TEST_F(ApplicationObjects, MainThreadStepsRefuseOtherThreads) {
  EXPECT_EQ(failure_off_main_thread(setup_ob_application),
            "setup_ob_application must run on main thread");
  EXPECT_EQ(failure_off_main_thread(setup_ob_app_delegate),
            "setup_ob_app_delegate must run on main thread");
  EXPECT_EQ(
      failure_off_main_thread([] { on_cef_context_initialized(nullptr, nullptr, std::nullopt); }),
      "on_cef_context_initialized must run on main thread");
  EXPECT_EQ(failure_off_main_thread([] {
              ObAppDelegate().application_did_finish_launching({"launched"});
            }),
            "applicationDidFinishLaunching must run on main thread");
}

TEST_F(ApplicationObjects, TheDelegateIsKeptAliveBesideTheApplication) {
  setup_ob_app_delegate();
  ASSERT_NE(APP_DELEGATE, nullptr);
  EXPECT_EQ(NSApplication::shared().delegate(), APP_DELEGATE.get());
  EXPECT_TRUE(APP_DELEGATE->is_kind_of_class(ObAppDelegate::objc_class_info().name));
  EXPECT_TRUE(APP_DELEGATE->application_supports_secure_restorable_state());

  // A second delegate replaces the first, which the application no longer reaches.
  auto first = APP_DELEGATE;
  setup_ob_app_delegate();
  EXPECT_NE(APP_DELEGATE, first);
  EXPECT_EQ(NSApplication::shared().delegate(), APP_DELEGATE.get());
}

TEST_F(ApplicationObjects, UiStartUpKeepsTheSharedObjectsAndLoadsTheApplicationStores) {
  testing::TempDir home;
  user_dirs::ScopedHomeOverride override(home.path());
  auto adblocker = std::make_shared<adblock::AdBlocker>();
  auto privacy = std::make_shared<privacy::SharedPrivacyConfig>();
  // Rates fetched just now, so start-up does not go to the network for them.
  FX_RATES.emplace().updated_unix_secs = state::now_unix_ms() / 1000;

  on_cef_context_initialized(adblocker, privacy, "https://start.test/");

  EXPECT_EQ(SHARED_ADBLOCKER, adblocker);
  EXPECT_EQ(SHARED_PRIVACY, privacy);
  EXPECT_EQ(shared_privacy_cfg(), privacy);
  EXPECT_TRUE(BOOSTS && VAULT && ARCHIVED_TABS && SESSION_PRESETS && FX_RATES);
}

TEST_F(ApplicationObjects, CopiedTextReplacesThePasteboardContents) {
  auto& pasteboard = NSPasteboard::general_pasteboard();
  pasteboard.clear_contents();
  pasteboard.set_data({0x89, 'P', 'N', 'G'}, NSPasteboardTypePNG);

  copy_text_to_pasteboard("Copied 42 €");

  EXPECT_EQ(pasteboard.string_for_type(NSPasteboardTypeString), "Copied 42 €");
  EXPECT_EQ(pasteboard.types(), std::vector<std::string>{std::string(NSPasteboardTypeString)});
}

}  // namespace
}  // namespace orbitnest::mac
