// The user interface's start on the test engine: the main menu on a target bound to no window,
// the first window, the tick and the first update check; the exchange-rate refresh that comes
// back as a task, and that is skipped rather than ending the browser when no thread can start.

#include "app/mac/mod/ui_startup.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "core/adblock/ad_blocker.h"
#include "core/config/app_config.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/testing/test_engine.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

constexpr const char* kRatesReply = R"({
  "result": "success",
  "time_last_update_unix": 1700000000,
  "rates": {"USD": 1, "EUR": 0.5}
})";

class UiStartup : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean();
    // A table fetched just now: start-up has no reason to fetch.
    FX_RATES = omnibar_calc::FxRateCache::load();
    FX_RATES->updated_unix_secs = engine.now_unix_ms() / 1000;
    // Nor to look for updates on the release host when the test moves the clock on.
    config::AppConfig config;
    config.auto_check_updates = false;
    ASSERT_TRUE(config.save());
  }
  void TearDown() override {
    unsetenv("ORBITNEST_UPDATE_URL");
    clean();
    AppKitTest::TearDown();
  }
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }
  static void start() {
    on_cef_context_initialized(std::make_shared<adblock::AdBlocker>(),
                               std::make_shared<privacy::SharedPrivacyConfig>(), std::nullopt);
  }

  cef::testing::TestEngine engine;
};

TEST_F(UiStartup, InstallsTheMainMenuOpensTheFirstWindowAndArmsTheTick) {
  start();

  ASSERT_TRUE(APP_MENU);
  EXPECT_EQ(app().main_menu, APP_MENU);
  ASSERT_TRUE(APP_MENU_TARGET);
  EXPECT_EQ(APP_MENU_TARGET->window_id(), 0u);
  EXPECT_EQ(APP_MENU->items()[1]->submenu->items()[0]->target(), APP_MENU_TARGET)
      << "the menu's command items go to the menu target";
  EXPECT_EQ(all_window_ids(), std::vector<WindowId>{1});
  EXPECT_TRUE(MAINTENANCE_TICKER_STARTED);

  // The first tick comes a second later and keeps going while the window is open.
  engine.advance_clock(5000);
  EXPECT_TRUE(MAINTENANCE_TICKER_STARTED);
  EXPECT_GE(engine.pending_tasks(), 1u);
}

TEST_F(UiStartup, MenuItemsReachTheMenuTarget) {
  start();
  const auto tab_count = [] { return ui_for_id(1)->take()->store.tabs.size(); };
  const std::size_t before = tab_count();
  auto* item = APP_MENU->items()[1]->submenu->item_with_title("New Tab");
  ASSERT_NE(item, nullptr);
  app().send_action(*item->action, item->target().get(), item);
  EXPECT_EQ(tab_count(), before + 1);
}

TEST_F(UiStartup, TheFirstUpdateCheckIsScheduledByTheFeedOverrideOrTheSetting) {
  config::AppConfig config;
  config.auto_check_updates = false;
  ASSERT_TRUE(config.save());
  EXPECT_EQ(first_update_check_delay_ms(), std::nullopt);

  setenv("ORBITNEST_UPDATE_URL", "   ", 1);
  EXPECT_EQ(first_update_check_delay_ms(), std::nullopt) << "blanks count as unset";
  setenv("ORBITNEST_UPDATE_URL", "http://127.0.0.1:9/releases/latest.json", 1);
  EXPECT_EQ(first_update_check_delay_ms(), 600) << "even with automatic checks off";

  unsetenv("ORBITNEST_UPDATE_URL");
  config.auto_check_updates = true;
  ASSERT_TRUE(config.save());
  EXPECT_EQ(first_update_check_delay_ms(), 4000);
}

TEST_F(UiStartup, FreshExchangeRatesArriveAsATask) {
  testing::HttpTestServer server;
  server.on("/v6/latest/USD", testing::ScriptedResponse::json(kRatesReply));
  const omnibar_calc::FxRateSource source{server.base_url(), "Local", std::chrono::seconds(5)};
  omnibar_calc::FxRateCache stale;
  stale.updated_unix_secs = engine.now_unix_ms() / 1000 - 43'200;

  std::thread worker;
  ASSERT_TRUE(start_fx_refresh_if_due(
      stale, engine.now_unix_ms() / 1000, source,
      [&](std::function<void(std::stop_token)> job) {
        worker = std::thread(std::move(job), std::stop_token());
        return true;
      }));
  worker.join();
  engine.run_until_idle();
  ASSERT_TRUE(FX_RATES);
  EXPECT_EQ(FX_RATES->updated_unix_secs, 1700000000u);

  EXPECT_FALSE(start_fx_refresh_if_due(*FX_RATES, 1700000000 + 43'199, source,
                                       [](std::function<void(std::stop_token)>) {
                                         ADD_FAILURE() << "not due";
                                         return true;
                                       }));
}

TEST_F(UiStartup, NoThreadForTheExchangeRatesSkipsTheRefresh) {
  omnibar_calc::FxRateCache never_fetched;
  bool started = true;
  EXPECT_NO_THROW(started = start_fx_refresh_if_due(
                      never_fetched, 1700000000, omnibar_calc::default_fx_rate_source(),
                      [](std::function<void(std::stop_token)>) { return false; }));
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace orbitnest::mac
