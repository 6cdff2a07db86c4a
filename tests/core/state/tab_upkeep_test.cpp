#include "core/state/tab_upkeep.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/state/browser_store.h"
#include "core/state/tab_ids.h"

namespace orbitnest::state {
namespace {

using Ids = std::vector<std::uint64_t>;
constexpr std::uint64_t kNow = 10'000'000'000;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

class TabUpkeepTest : public ::testing::Test {
 protected:
  void SetUp() override { NEXT_GLOBAL_TAB_ID = kFirstGlobalId; }

  // A background tab last active `idle_ms` before kNow.
  std::uint64_t idle_tab(std::uint64_t space, const char* url, std::uint64_t idle_ms) {
    const auto id = store.create_tab(space, url, false);
    store.tab_mut(id)->last_active_ms = kNow - idle_ms;
    store.tab_mut(id)->loading = false;
    return id;
  }

  BrowserStore store;
};

TEST_F(TabUpkeepTest, ShownTabsNeverSleep) {
  const auto shown = idle_tab(1, "https://a.example/", 0);
  const auto split = idle_tab(2, "https://b.example/", 0);
  idle_tab(2, "https://c.example/", 0);
  store.space_mut(2)->split_tab_id = split;
  store.space_mut(2)->active_tab_id = store.space(2)->tab_ids[1];
  EXPECT_FALSE(store.mark_tab_sleeping(shown));
  EXPECT_FALSE(store.mark_tab_sleeping(split)) << "the split tab of another space";
  EXPECT_FALSE(store.mark_tab_sleeping(999));

  const auto background = idle_tab(1, "https://d.example/", 0);
  store.tab_mut(background)->browser_id = 7;
  store.tab_mut(background)->loading = true;
  EXPECT_TRUE(store.mark_tab_sleeping(background));
  const TabMeta& slept = *store.tab(background);
  EXPECT_TRUE(slept.sleeping);
  EXPECT_FALSE(slept.loading || slept.browser_id);

  store.wake_tab(background);
  EXPECT_FALSE(store.tab(background)->sleeping);
  EXPECT_GT(store.tab(background)->last_active_ms, kNow - 1) << "woken now, on the real clock";
}

TEST_F(TabUpkeepTest, IdleSleepThreshold) {
  idle_tab(1, "https://shown.example/", 10'000'000);
  const auto exactly = idle_tab(1, "https://a.example/", 600'000);
  const auto almost = idle_tab(1, "https://b.example/", 599'999);
  const auto future = store.create_tab(1, "https://c.example/", false);
  store.tab_mut(future)->last_active_ms = kNow + 5;
  const auto pinned = store.create_tab_with_pin(1, "https://p.example/", std::nullopt, true, false);
  store.tab_mut(pinned)->last_active_ms = 0;
  EXPECT_EQ(store.idle_sleepable_tabs(kNow, 10), Ids{exactly});
  EXPECT_TRUE(store.idle_sleepable_tabs(kNow, 0).empty());
  ASSERT_TRUE(store.mark_tab_sleeping(exactly));
  EXPECT_TRUE(store.idle_sleepable_tabs(kNow, 10).empty()) << "asleep already";
  (void)almost;
}

TEST_F(TabUpkeepTest, ArchiveCandidatesLeaveOneTabPerSpace) {
  const std::uint64_t day = 86'400'000;
  const auto first = idle_tab(1, "https://a.example/", day);
  const auto second = idle_tab(1, "https://b.example/", day);
  idle_tab(1, "https://c.example/", day);
  // Three tabs that all qualify: only the first two go.
  store.space_mut(1)->active_tab_id.reset();
  const auto got = store.idle_archivable_tabs(kNow, 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (ArchiveCandidate{first, 1, "Personal", "https://a.example/", "https://a.example/"}));
  EXPECT_EQ(got[1].tab_id, second);
  EXPECT_TRUE(store.idle_archivable_tabs(kNow, 0).empty());
  EXPECT_EQ(store.idle_archivable_tabs(kNow, 25).size(), 0u) << "not idle long enough";

  // With the first as the active tab, the other two go.
  store.space_mut(1)->active_tab_id = first;
  EXPECT_EQ(store.idle_archivable_tabs(kNow, 1).size(), 2u);
  EXPECT_EQ(store.idle_archivable_tabs(kNow, 1)[0].tab_id, second);

  idle_tab(3, "https://lonely.example/", day);
  for (const auto& candidate : store.idle_archivable_tabs(kNow, 1)) EXPECT_NE(candidate.space_id, 3u);
}

TEST_F(TabUpkeepTest, ArchiveSkipsTabsThatMustStay) {
  const std::uint64_t day = 86'400'000;
  idle_tab(2, "https://active.example/", day);
  const auto audible = idle_tab(2, "https://audible.example/", day);
  store.tab_mut(audible)->audible = true;
  const auto reloading = idle_tab(2, "https://reload.example/", day);
  store.set_tab_auto_reload(reloading, true, 60, kNow);
  const auto pinned = store.create_tab_with_pin(2, "https://pinned.example/", std::nullopt, true, false);
  store.tab_mut(pinned)->last_active_ms = 0;
  idle_tab(2, "ob://newtab", day);
  const auto split = idle_tab(2, "https://split.example/", day);
  store.space_mut(2)->split_tab_id = split;
  const auto fresh = idle_tab(2, "https://fresh.example/", 1000);
  const auto sleeping = idle_tab(2, "https://sleeping.example/", day);
  store.tab_mut(sleeping)->sleeping = true;
  const auto got = store.idle_archivable_tabs(kNow, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tab_id, sleeping) << "a sleeping tab may be archived";
  (void)fresh;
}

TEST_F(TabUpkeepTest, AutoReloadFiresOncePerIntervalAndHoldsAtTheTop) {
  const auto id = idle_tab(1, "https://a.example/", 0);
  EXPECT_TRUE(store.set_tab_auto_reload(id, true, 30, kNow));
  EXPECT_EQ(store.tab(id)->auto_reload_secs, 30u);
  const std::uint64_t due = kNow + 30'000;
  EXPECT_EQ(store.tab(id)->next_auto_reload_ms, due);
  EXPECT_TRUE(store.collect_due_auto_reload_tabs(due - 1).empty());
  EXPECT_EQ(store.collect_due_auto_reload_tabs(due + 500'000), Ids{id});
  EXPECT_EQ(store.tab(id)->next_auto_reload_ms, due + 500'000 + 30'000);

  store.tab_mut(id)->loading = true;
  EXPECT_TRUE(store.collect_due_auto_reload_tabs(kMax).empty());
  EXPECT_EQ(store.tab(id)->next_auto_reload_ms, due + 530'000) << "a loading tab keeps its due time";
  store.tab_mut(id)->loading = false;
  store.tab_mut(id)->sleeping = true;
  EXPECT_TRUE(store.collect_due_auto_reload_tabs(kMax).empty());

  EXPECT_TRUE(store.set_tab_auto_reload(id, true, 30, kMax - 5));
  EXPECT_EQ(store.tab(id)->next_auto_reload_ms, kMax);
  EXPECT_TRUE(store.set_tab_auto_reload(id, true, 0, kNow));
  EXPECT_FALSE(store.tab(id)->auto_reload_secs);
  EXPECT_EQ(store.tab(id)->next_auto_reload_ms, 0u);
  EXPECT_FALSE(store.set_tab_auto_reload(999, true, 5, kNow));
}

TEST(ZoomStepTest, StepsBetweenFiftyAndThreeHundred) {
  struct Case {
    std::uint16_t from;
    std::int32_t direction;
    std::uint16_t to;
  };
  const Case cases[] = {{100, 1, 110}, {100, -1, 90},  {95, 1, 100},  {95, -1, 90},  {300, 1, 300},
                        {50, -1, 50},  {400, -1, 300}, {0, 0, 100},   {250, 1, 300}, {67, -1, 50},
                        {10, 1, 50},   {30, -1, 50},   {500, 1, 300}, {175, 5, 200}, {175, -9, 150}};
  for (const auto& c : cases) EXPECT_EQ(step_zoom_percent(c.from, c.direction), c.to) << c.from << " " << c.direction;
}

TEST(ZoomStepTest, EngineZoomLevel) {
  EXPECT_EQ(zoom_percent_to_cef_level(100), 0.0);
  EXPECT_NEAR(zoom_percent_to_cef_level(50), -3.8018, 1e-4);
  EXPECT_NEAR(zoom_percent_to_cef_level(110), 0.5228, 1e-4);
  EXPECT_NEAR(zoom_percent_to_cef_level(200), 3.8018, 1e-4);
  EXPECT_NEAR(zoom_percent_to_cef_level(500), 8.8275, 1e-4);
  EXPECT_EQ(zoom_percent_to_cef_level(10), zoom_percent_to_cef_level(25));
  EXPECT_EQ(zoom_percent_to_cef_level(1000), zoom_percent_to_cef_level(500));
}

TEST(IntervalTextTest, WholeHoursElseMinutesElseSeconds) {
  const std::pair<std::uint32_t, const char*> cases[] = {{0, "0s"},    {59, "59s"}, {60, "1m"},    {90, "90s"},
                                                         {120, "2m"},  {3600, "1h"}, {5400, "90m"}, {7200, "2h"},
                                                         {3660, "61m"}, {3661, "3661s"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_interval_short(seconds), text);
}

}  // namespace
}  // namespace orbitnest::state
