// The maintenance tick on test time: toasts expire, due tabs reload, idle tabs sleep and old
// ones go to the archive every 30 s, the page monitors keep one schedule for all windows, and
// the tick ends once no window is left.

#include "app/mac/mod/maintenance_tick.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/monitor_schedule.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/tab_sleep.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/status_toast_view.h"
#include "core/persistence/store_file.h"
#include "platform/cef/testing/test_engine.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

// In milliseconds, the unit of the test clock and of last_active_ms.
constexpr std::int64_t kMinute = 60'000;

// Gives each test a normal window with id 1, a private window with id 2 and a running ticker. Time
// moves when a test advances the engine's clock, so ticks fall at exact, repeatable moments.
class MaintenanceTick : public testing::WindowTest {
 protected:
  // The windows come before the ticker, because a tick that finds no window ends the chain.
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
    create_browser_window(true, std::nullopt, false);
    // The poll time is shared by all windows and not part of any of them, so it is set to the test
    // clock here to give the schedule a known start.
    LAST_MONITOR_POLL_MS = engine.now_unix_ms();
    start_maintenance_ticker();
  }

  // Takes a lease on the window's state. Tests hold it for one statement or a short block that
  // ends before the clock moves, so that the code run by a tick can take the same window.
  static BrowserUiCell::Lease window(WindowId id) { return ui_for_id(id)->take(); }

  // A background tab of the window's active space with a live engine browser.
  std::pair<std::uint64_t, std::shared_ptr<cef::Browser>> tab_with_browser(WindowId id,
                                                                           std::string url) {
    auto client = std::make_shared<cef::Client>();
    cef::BrowserHost::create_browser({.width = 800, .height = 600}, client, url, {}, nullptr);
    // Creation finishes in a queued task, so the queue has to run before the newest entry in
    // created_browsers is the one just asked for.
    engine.run_until_idle();
    auto browser = engine.created_browsers().back();
    auto ui = window(id);
    const std::uint64_t tab = ui->store.create_tab(std::nullopt, url, false);
    // Ties the browser to the tab by hand; the tests rely on this link when a tick reloads or
    // closes the tab's page.
    ui->tab_browsers[tab] = browser;
    ui->store.tab_mut(tab)->loading = false;
    return {tab, browser};
  }

  cef::testing::TestEngine engine;
};

TEST_F(MaintenanceTick, AToastGoesAtItsDeadline) {
  show_status_toast(1, "Copied 42");
  ASSERT_TRUE(window(1)->status_toast);
  const std::uint64_t deadline = window(1)->toast_deadline_ms;
  // Both values come from the same clock, which stands still between advances, so an exact
  // comparison works.
  EXPECT_EQ(deadline, engine.now_unix_ms() + kStatusToastMs);

  // Ticks run every second from start-up: at 1 s and 2 s the toast stays.
  engine.advance_clock(2000);
  EXPECT_TRUE(window(1)->status_toast);
  // The tick at 3 s is past the 2.2 s deadline.
  engine.advance_clock(1000);
  EXPECT_FALSE(window(1)->status_toast);

  // A deadline that equals the tick's time is due in that tick.
  show_status_toast(1, "Saved");
  window(1)->toast_deadline_ms = engine.now_unix_ms() + 1000;
  engine.advance_clock(1000);
  EXPECT_FALSE(window(1)->status_toast);
}

// With a 10 s interval there is no reload at 9 s, one at 10 s and a second at 20 s. The recorded
// calls add up, hence the 2 at the end.
TEST_F(MaintenanceTick, TabsReloadWhenTheirIntervalIsDue) {
  auto [tab, browser] = tab_with_browser(1, "https://news.example/");
  window(1)->store.set_tab_auto_reload(tab, true, 10, engine.now_unix_ms());
  // Drops whatever was recorded while the browser was set up, so the counts below hold just what
  // the ticks do.
  engine.clear_calls(browser);

  engine.advance_clock(9000);
  EXPECT_TRUE(engine.calls_named(browser, "reload").empty());
  engine.advance_clock(1000);
  EXPECT_EQ(engine.calls_named(browser, "reload").size(), 1u);
  engine.advance_clock(10'000);
  EXPECT_EQ(engine.calls_named(browser, "reload").size(), 2u) << "re-armed each time";
}

TEST_F(MaintenanceTick, IdleTabsSleepAndOldOnesAreArchivedEvery30Seconds) {
  auto [active, active_browser] = tab_with_browser(1, "https://active.example/");
  auto [idle, idle_browser] = tab_with_browser(1, "https://idle.example/");
  auto [old, old_browser] = tab_with_browser(1, "https://old.example/");
  auto [playing, playing_browser] = tab_with_browser(1, "https://music.example/");
  auto [private_old, private_browser] = tab_with_browser(2, "https://private.example/");
  const std::uint64_t now = engine.now_unix_ms();
  for (WindowId id : {1, 2}) {
    auto ui = window(id);
    // Sleep after 5 minutes, archive after 60. The idle tab at 6 minutes passes the first limit
    // alone, while the tabs set back 120 minutes pass both and differ in being audible or private.
    ui->config.tab_sleep_minutes = 5;
    ui->config.auto_archive_hours = 1;
  }
  {
    auto ui = window(1);
    ui->store.activate_tab(active);
    ui->store.tab_mut(idle)->last_active_ms = now - 6 * kMinute;
    ui->store.tab_mut(old)->last_active_ms = now - 2 * 60 * kMinute;
    ui->store.tab_mut(playing)->last_active_ms = now - 2 * 60 * kMinute;
    ui->store.tab_mut(playing)->audible = true;
  }
  // As old as the tab that gets archived in window 1, so the private window is the difference that
  // keeps it.
  window(2)->store.tab_mut(private_old)->last_active_ms = now - 2 * 60 * kMinute;

  engine.advance_clock(29'000);
  EXPECT_FALSE(window(1)->store.tab(idle)->sleeping) << "the first sweep comes 30 s after opening";
  engine.advance_clock(1000);

  {
    auto ui = window(1);
    EXPECT_TRUE(ui->store.tab(idle)->sleeping);
    EXPECT_FALSE(ui->store.tab(playing)->sleeping) << "a tab playing sound stays awake";
    EXPECT_FALSE(ui->store.tab(active)->sleeping);
  }
  // Comparing the whole list also proves that the page was closed exactly once.
  EXPECT_EQ(engine.calls_named(idle_browser, "close_browser"), std::vector<std::string>{"force"});
  EXPECT_FALSE(engine.calls_named(old_browser, "close_browser").empty())
      << "old enough to archive: archived and closed";
  EXPECT_TRUE(engine.calls_named(playing_browser, "close_browser").empty());

  with_archived_tabs([&](persistence::ArchivedTabsStore& archive) {
    ASSERT_EQ(archive.entries.size(), 1u);
    EXPECT_EQ(archive.entries[0].url, "https://old.example/");
  });
  // Loads the archive afresh, so the entry must have been written out and not merely added in
  // memory.
  EXPECT_TRUE(persistence::ArchivedTabsStore::load().entries.size() == 1) << "saved";
  {
    auto ui = window(2);
    // Fatal if the tab is gone, since the next line dereferences it.
    ASSERT_NE(ui->store.tab(private_old), nullptr) << "a private window archives nothing";
    EXPECT_TRUE(ui->store.tab(private_old)->sleeping) << "but its idle tabs still sleep";
  }
}

TEST_F(MaintenanceTick, ASleptTabWakesWithItsPageAtItsAddress) {
  // A tab the window opened and whose page the engine made.
  open_url_in_space_in_window(1, std::nullopt, "https://sleepy.example/", true);
  engine.run_until_idle();
  std::uint64_t tab = 0;
  std::shared_ptr<cef::Browser> first_page;
  {
    auto ui = window(1);
    // Finds the tab by its address among tabs that already have a page, so a match also shows that
    // the engine made one.
    for (const auto& [id, browser] : ui->tab_browsers) {
      if (ui->store.tab(id)->url == "https://sleepy.example/") {
        tab = id;
        first_page = browser;
      }
    }
  }
  // Stops here if nothing matched; the rest would otherwise act on tab id 0.
  ASSERT_NE(first_page, nullptr);

  sleep_tab_by_id(tab);
  engine.run_until_idle();
  {
    auto ui = window(1);
    EXPECT_TRUE(ui->store.tab(tab)->sleeping);
    // Sleeping drops the page from the map but keeps the tab in the store, and that stored address
    // is what waking relies on.
    EXPECT_FALSE(ui->tab_browsers.contains(tab));
    EXPECT_EQ(ui->store.tab(tab)->url, "https://sleepy.example/") << "kept while asleep";
  }
  EXPECT_EQ(engine.calls_named(first_page, "close_browser"), std::vector<std::string>{"force"});

  activate_tab(tab);
  engine.run_until_idle();
  auto ui = window(1);
  EXPECT_FALSE(ui->store.tab(tab)->sleeping);
  ASSERT_TRUE(ui->tab_browsers.contains(tab)) << "shown again, the tab gets a new page";
  // The test still holds the first page, so its memory cannot be reused and differing pointers do
  // mean a new browser.
  EXPECT_NE(ui->tab_browsers.at(tab), first_page);
  EXPECT_EQ(engine.initial_url(ui->tab_browsers.at(tab)), "https://sleepy.example/");
}

// Two windows are open but there is one shared poll time, which must move in steps of ten minutes.
TEST_F(MaintenanceTick, MonitorsArePolledOnOneScheduleForAllWindows) {
  const std::uint64_t opened = LAST_MONITOR_POLL_MS;
  // Twenty minutes pass without the poll time moving, so a monitor added now is already overdue
  // and is polled by the very next tick.
  engine.advance_clock(20 * kMinute);
  EXPECT_EQ(LAST_MONITOR_POLL_MS, opened) << "with no monitors nothing is due";

  PAGE_MONITORS->entries.push_back({});
  engine.advance_clock(1000);
  const std::uint64_t first_poll = LAST_MONITOR_POLL_MS;
  EXPECT_EQ(first_poll, engine.now_unix_ms());
  // One tick short of ten minutes: 600,000 - 1,000 = 599,000 ms after the first poll, so nothing
  // may happen yet.
  engine.advance_clock(10 * kMinute - 1000);
  EXPECT_EQ(LAST_MONITOR_POLL_MS, first_poll);
  engine.advance_clock(1000);
  EXPECT_EQ(LAST_MONITOR_POLL_MS, first_poll + 10 * kMinute);
}

TEST_F(MaintenanceTick, TheTickEndsWithTheLastWindowAndDoesNotStartTwice) {
  start_maintenance_ticker();  // armed already: no second chain
  engine.advance_clock(1000);
  // Each running chain keeps one task waiting, so a second chain would show up here as 2.
  EXPECT_EQ(engine.pending_tasks(), 1u);

  close_window_by_id(1);
  close_window_by_id(2);
  engine.run_until_idle();
  // Closing the windows does not stop the ticker by itself. The flag stays set until the next tick
  // finds no window, clears it and posts nothing more.
  EXPECT_TRUE(MAINTENANCE_TICKER_STARTED);
  engine.advance_clock(1000);
  EXPECT_FALSE(MAINTENANCE_TICKER_STARTED);
  EXPECT_EQ(engine.pending_tasks(), 0u);
}

// The tick armed in SetUp still runs once, but it clears the flag and does not post a successor.
TEST_F(MaintenanceTick, NoTickIsPostedWhileQuitting) {
  APP_IS_QUITTING = true;
  engine.advance_clock(1000);
  EXPECT_FALSE(MAINTENANCE_TICKER_STARTED);
  EXPECT_EQ(engine.pending_tasks(), 0u);
  // The flag is clear by now, so it is the quitting state alone that keeps this call from arming a
  // tick.
  start_maintenance_ticker();
  EXPECT_EQ(engine.pending_tasks(), 0u);
}

}  // namespace
}  // namespace orbitnest::mac
