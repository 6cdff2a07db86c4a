// Putting tabs to sleep by hand, all at once and by idling, without an engine: which tabs may
// sleep, which stay awake, and that the monitors are checked on one schedule for all windows.

#include "app/mac/mod/tab_sleep.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/monitor_schedule.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "core/state/clock.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

// Adds tabs to a window's store, puts them in the states that matter, runs one of the sleep
// commands and reads each tab's sleeping flag. The commands differ in what they spare: a pinned
// tab sleeps when asked for by id but not in the pass over all inactive tabs, and the timed pass
// also weighs idle time, sound and the agent's status. The monitor test passes in its own times,
// and works on a last-poll time and a monitor list that are global, not kept per window.
constexpr std::uint64_t kMinute = 60'000;

class TabSleep : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
  }
  // Used as a temporary, the lease ends with its statement, so the window is free again for the
  // next call.
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  static std::uint64_t add_tab(WindowId id, std::uint64_t space, bool activate = false) {
    return window(id)->store.create_tab(space, "https://example.com/", activate);
  }
  // Finds the window through the tab itself, so the tab must still exist in some window.
  static bool asleep(std::uint64_t tab) {
    return ui_for_tab(tab)->take()->store.tab(tab)->sleeping;
  }
};

TEST_F(TabSleep, OneTabSleepsUnlessItIsShown) {
  const std::uint64_t active = add_tab(1, 1, true);
  const std::uint64_t split = add_tab(1, 1);
  const std::uint64_t other = add_tab(1, 1);
  const std::uint64_t pinned = add_tab(1, 1);
  {
    auto ui = window();
    // The split view puts a second tab on screen beside the active one, so two tabs count as
    // shown.
    ui->store.open_split_view(split);
    ui->store.toggle_pin_tab(pinned);
    ui->pending_browser_tabs.insert(other);
  }
  for (std::uint64_t tab : {active, split, other, pinned})
    sleep_tab_by_id(tab);
  EXPECT_FALSE(asleep(active));
  EXPECT_FALSE(asleep(split));
  EXPECT_TRUE(asleep(other));
  EXPECT_FALSE(window()->pending_browser_tabs.contains(other))
      << "a browser still being made is no longer wanted";
  EXPECT_TRUE(asleep(pinned)) << "by hand, a pinned tab may sleep";
  sleep_tab_by_id(987654);  // unknown: nothing
}

TEST_F(TabSleep, SleepingAllInactiveTabsKeepsEverySpacesShownTabs) {
  const std::uint64_t work_active = add_tab(1, 2, true);
  const std::uint64_t work_other = add_tab(1, 2);
  // Each space now has an active tab of its own, and the pass must spare both, not just the one in
  // the space used last.
  const std::uint64_t home_active = add_tab(1, 1, true);
  const std::uint64_t home_other = add_tab(1, 1);
  const std::uint64_t home_pinned = add_tab(1, 1);
  window()->store.toggle_pin_tab(home_pinned);

  sleep_all_inactive_tabs();
  EXPECT_FALSE(asleep(work_active));
  EXPECT_FALSE(asleep(home_active));
  EXPECT_FALSE(asleep(home_pinned));
  EXPECT_TRUE(asleep(work_other));
  EXPECT_TRUE(asleep(home_other));
}

TEST_F(TabSleep, TheAutomaticPassLeavesTabsThatPlaySoundOrRunAnAgent) {
  const std::uint64_t now = state::now_unix_ms();
  add_tab(1, 1, true);
  const std::uint64_t idle = add_tab(1, 1);
  const std::uint64_t audible = add_tab(1, 1);
  const std::uint64_t agent = add_tab(1, 1);
  const std::uint64_t waiting = add_tab(1, 1);
  const std::uint64_t finished_agent = add_tab(1, 1);
  const std::uint64_t recent = add_tab(1, 1);
  {
    auto ui = window();
    ui->config.tab_sleep_minutes = 5;
    // Exactly 300,000 ms idle at the time read above; the pass runs no earlier than that, so these
    // tabs have reached the limit.
    for (std::uint64_t tab : {idle, audible, agent, waiting, finished_agent})
      ui->store.tab_mut(tab)->last_active_ms = now - 5 * kMinute;
    // One second later than the others: 299,000 ms idle, just under the limit.
    ui->store.tab_mut(recent)->last_active_ms = now - 5 * kMinute + 1000;
    ui->store.tab_mut(audible)->audible = true;
    ui->tab_agents[agent].status.value = TabAgentStatus::Running{3};
    ui->tab_agents[waiting].status.value = TabAgentStatus::AwaitingApproval{};
    // A finished run leaves its entry in the map, so the status must decide, not the presence of
    // an entry.
    ui->tab_agents[finished_agent].status.value = TabAgentStatus::Failed{"done"};
  }
  sleep_idle_tabs_if_needed();
  EXPECT_TRUE(asleep(idle));
  EXPECT_TRUE(asleep(finished_agent));
  EXPECT_FALSE(asleep(audible));
  EXPECT_FALSE(asleep(agent));
  EXPECT_FALSE(asleep(waiting));
  EXPECT_FALSE(asleep(recent)) << "4 min 59 s idle is not yet 5 min";
}

TEST_F(TabSleep, MonitorsAreDueOncePerTenMinutesForAllWindows) {
  const std::uint64_t now = 10 * 60 * kMinute;
  // Places the last check exactly one interval back, so the poll falls due at now and not a
  // millisecond sooner.
  LAST_MONITOR_POLL_MS = now - 10 * kMinute;
  EXPECT_FALSE(take_due_monitor_poll(now)) << "no monitors: nothing to check";
  EXPECT_EQ(LAST_MONITOR_POLL_MS, now - 10 * kMinute) << "and the time is left as it was";

  // An empty entry will do, as the schedule needs only a monitor to exist.
  PAGE_MONITORS->entries.push_back({});
  EXPECT_FALSE(take_due_monitor_poll(now - 1));
  EXPECT_TRUE(take_due_monitor_poll(now));
  // A second window asking at once finds the checks started already.
  EXPECT_FALSE(take_due_monitor_poll(now));
  // The successful call moved the last check to now, and the refused one after it changed nothing,
  // so the next is due at now + 600,000 ms.
  EXPECT_FALSE(take_due_monitor_poll(now + 10 * kMinute - 1));
  EXPECT_TRUE(take_due_monitor_poll(now + 10 * kMinute));
}

}  // namespace
}  // namespace orbitnest::mac
