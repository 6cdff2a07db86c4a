// The user interface's start on the test engine: the main menu on a target bound to no window,
// the first window, the tick and the first update check; the exchange-rate refresh that comes
// back as a task, and that is skipped rather than ending the browser when no thread can start.

#include "app/mac/mod/ui_startup.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/monitor_schedule.h"
#include "app/mac/mod/store_notices.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/adblock/ad_blocker.h"
#include "core/config/app_config.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/testing/test_engine.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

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

// One bad byte or a cut-off file costs a store all it held: the browser starts without it, keeps
// the file whole beside it and says so in the window, once.
TEST_F(UiStartup, EveryDamagedStoreIsToldOnceWithWhereItsOldCopyIsKept) {
  struct Case {
    const char* file;
    std::string bytes;
  };
  const Case cases[] = {
      // Invalid UTF-8 in one title.
      {"bookmarks.json",
       "{\"entries\": [{\"url\": \"https://a.test/\", \"title\": \"caf\xE9\", \"created_ms\": 1, "
       "\"folder\": \"\"}]}"},
      {"reading_list.json", "{\"entries\": [{\"id\": \"r\xFF\"}]}"},
      // Cut off.
      {"config.json", "{\n  \"theme_mode\": \"dark\",\n  \"sidebar_pos"},
      {"session.json", "{\"spaces\": [{\"id\": 1, \"name\": \"Wo"},
      {"workflows.json", "{\"entries\": ["},
      {"monitors.json", "{\"entries\": [{\"id\": \"m1\", "},
      // Values of the wrong type.
      {"history.json",
       "{\"entries\": [{\"url\": \"https://a.test/\", \"title\": 7, \"visit_count\": 1, "
       "\"last_visited_ms\": 1}]}"},
      {"archived_tabs.json", "{\"entries\": \"none\"}"},
      {"session_presets.json", "[]"},
      {"boosts.json", "{\"entries\": [{\"id\": 1}]}"},
      {"vault.json", "{\"entries\": 5}"},
  };
  const std::filesystem::path data = *persistence::data_dir();
  for (const Case& c : cases)
    testing::write_file(data / c.file, c.bytes);
  (void)persistence::take_store_file_notices();
  std::vector<std::string> told;
  const auto answer = [&](NSAlert& alert) {
    EXPECT_EQ(alert.message_text, kStoreNoticeTitle);
    std::istringstream lines(alert.informative_text);
    for (std::string line; std::getline(lines, line);)
      told.push_back(line);
    return NSAlertFirstButtonReturn;
  };
  script().answer_next_alert(answer);
  script().answer_next_alert(answer);

  start();
  engine.run_until_idle();
  // The page monitors are read at their first poll (none is due: the file held none usable).
  EXPECT_FALSE(take_due_monitor_poll(engine.now_unix_ms() + kMonitorPollIntervalMs));
  engine.run_until_idle();
  // Another window, another look at every store: nothing more to tell.
  create_browser_window(false, std::nullopt, false);
  engine.run_until_idle();
  EXPECT_EQ(script().shown_alerts().size(), 2u);

  ASSERT_EQ(told.size(), std::size(cases)) << fmt::format("{}", fmt::join(told, "\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string opening = std::string(c.file) + " was damaged; the old copy is kept at ";
    const auto line = std::find_if(told.begin(), told.end(),
                                   [&](const std::string& l) { return l.starts_with(opening); });
    ASSERT_NE(line, told.end());
    const std::filesystem::path kept = line->substr(opening.size());
    EXPECT_EQ(kept.parent_path(), data);
    EXPECT_EQ(testing::read_file(kept), c.bytes) << "the very bytes";
  }
  // The browser went on with empty stores, and their next saves keep nothing of the damage.
  EXPECT_TRUE(ui_for_id(1)->take()->bookmarks.entries.empty());
  ASSERT_TRUE(persistence::BookmarkStore{}.save());
  EXPECT_EQ(testing::read_file(data / "bookmarks.json"), "{\n  \"entries\": []\n}");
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
