/*
 * Drives a BrowserStore through creating, activating, closing and finding tabs and through
 * switching spaces, and checks the state left behind. A tab has a record in the store's list and
 * its id in one space. Activating it updates that space, the active space and the most recently
 * used list, while closing it picks a neighbour, repairs the split view and may add to the closed
 * tab stack. Ids come from one process-wide counter, which the fixture resets before each test so
 * that exact ids can be expected.
 */
#include "core/state/browser_store.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/state/clock.h"
#include "core/state/tab_ids.h"

namespace orbitnest::state {
namespace {

using Ids = std::vector<std::uint64_t>;

// Every test starts the process-wide counter afresh, as a new process would.
class BrowserStoreTest : public ::testing::Test {
 protected:
  // Without the reset, the ids 100 to 104 expected below would depend on which tests had run
  // earlier in the same process.
  void SetUp() override { NEXT_GLOBAL_TAB_ID = kFirstGlobalId; }

  // Tabs with real addresses in the active space, created in order and activated.
  Ids open(std::initializer_list<const char*> urls) {
    Ids ids;
    // Each tab is activated as it is made, so the last address ends up active and the recently
    // used order is the reverse of the order given.
    for (const char* url : urls) ids.push_back(store.create_tab(std::nullopt, url, true));
    return ids;
  }
  const Space& active() { return *store.active_space(); }

  // GoogleTest constructs the fixture, and with it this store, before it calls SetUp. That order
  // does no harm because a new store draws nothing from the counter: its spaces are numbered 1 to
  // 3.
  BrowserStore store;
};

TEST_F(BrowserStoreTest, NewStoreHasTheThreeDefaultSpaces) {
  ASSERT_EQ(store.spaces.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"Personal", "person.fill"}, {"Work", "briefcase.fill"}, {"Research", "book.closed.fill"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Space& space = store.spaces[i];
    EXPECT_EQ(space.id, i + 1);
    EXPECT_EQ(space.name, expected[i].first);
    EXPECT_EQ(space.icon_symbol, expected[i].second);
    EXPECT_EQ(space.accent_color, 0xF2A477u);
    EXPECT_EQ(space.split_ratio, 0.5);
    // shield_enabled is an optional, so this checks that no choice is stored. Even a stored false
    // would fail here.
    EXPECT_FALSE(space.isolated || space.shield_enabled || space.active_tab_id || space.split_tab_id);
  }
  EXPECT_EQ(store.active_space_id, 1u);
  EXPECT_FALSE(store.active_tab_id());
  EXPECT_TRUE(store.tabs.empty());
  EXPECT_TRUE(store.adblock_enabled && store.ai_enabled);
  EXPECT_FALSE(store.sidebar_open || store.bookmarks_bar_open || store.agent_drawer_open);
}

// Tabs, spaces and groups draw from the same sequence, also across stores, so an id is never
// shared by two of them. The second store therefore gets 102 and not 100.
TEST_F(BrowserStoreTest, IdsComeFromTheSharedCounterFrom100) {
  BrowserStore other;
  EXPECT_EQ(store.create_tab(std::nullopt, "https://a.example/", true), 100u);
  EXPECT_EQ(store.create_space("S"), 101u);
  EXPECT_EQ(other.create_tab(std::nullopt, "https://b.example/", true), 102u) << "one counter for every window";
  EXPECT_EQ(store.create_tab_group(1, "G", 0, {}), 103u);
  EXPECT_EQ(store.create_tab(std::nullopt, "https://c.example/", true), 104u);
}

TEST_F(BrowserStoreTest, CreatedTabTakesItsFieldsFromTheArguments) {
  struct Case {
    const char* url;
    std::optional<std::string_view> title;
    const char* stored_url;
    const char* stored_title;
  };
  const Case cases[] = {
      {"about:blank", std::nullopt, "ob://newtab", "New Tab"},
      {"", std::nullopt, "ob://newtab", "New Tab"},
      {"  OB://NewTab ", "  ", "ob://newtab", "New Tab"},
      {"https://a.example/", "  Title  ", "https://a.example/", "Title"},
      {"https://a.example/", " ", "https://a.example/", "https://a.example/"},
      {" https://b.example/ ", std::nullopt, " https://b.example/ ", " https://b.example/ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Read before the tab is made, so that its time can be checked as a lower bound without a
    // fixed clock.
    const auto before = now_unix_ms();
    const auto id = store.create_tab_with_pin(std::nullopt, c.url, c.title, false, false);
    const TabMeta& tab = *store.tab(id);
    EXPECT_EQ(tab.url, c.stored_url);
    EXPECT_EQ(tab.title, c.stored_title);
    EXPECT_TRUE(tab.loading);
    EXPECT_EQ(tab.load_progress, 12);
    EXPECT_EQ(tab.zoom_percent, 100);
    EXPECT_GE(tab.last_active_ms, before);
    EXPECT_FALSE(tab.browser_id || tab.favicon_png || tab.group_id || tab.auto_reload_secs);
  }
}

// Space 2 is made active first, so the fallback cannot be confused with simply taking the first
// space.
TEST_F(BrowserStoreTest, UnknownSpaceFallsBackToTheActiveOne) {
  store.switch_space(2);
  const auto id = store.create_tab(99, "https://a.example/", false);
  EXPECT_EQ(store.tab(id)->space_id, 2u);
  EXPECT_EQ(store.space(2)->tab_ids, Ids{id});
}

// A space that has tabs needs an active one, so the first tab is taken even when it opens in the
// background. The user's current space and the recently used list stay as they were, and a second
// background tab does not displace the first.
TEST_F(BrowserStoreTest, BackgroundTabInAnEmptySpaceBecomesItsActiveTabOnly) {
  const auto id = store.create_tab(3, "https://a.example/", false);
  EXPECT_EQ(store.space(3)->active_tab_id, id);
  EXPECT_EQ(store.active_space_id, 1u);
  EXPECT_TRUE(store.mru_tab_ids.empty());
  const auto second = store.create_tab(3, "https://b.example/", false);
  EXPECT_EQ(store.space(3)->active_tab_id, id);
  EXPECT_NE(second, id);
}

// The list grows as [a], [a, b], [a, p, b], [a, p, b, u]: p goes behind the last pinned tab and in
// front of b, and unpinned tabs go to the end.
TEST_F(BrowserStoreTest, PinnedTabsLandAfterThePinnedRun) {
  const auto a = store.create_tab_with_pin(std::nullopt, "https://a.example/", std::nullopt, true, true);
  const auto b = store.create_tab(std::nullopt, "https://b.example/", true);
  const auto p = store.create_tab_with_pin(std::nullopt, "https://p.example/", std::nullopt, true, true);
  const auto u = store.create_tab(std::nullopt, "https://u.example/", true);
  EXPECT_EQ(active().tab_ids, (Ids{a, p, b, u}));
  EXPECT_EQ(store.active_tab_id(), u);
}

TEST_F(BrowserStoreTest, MruKeepsSixtyFourMostRecentIds) {
  Ids ids;
  // Made in the background, so that only the activations in the next loop fill the list. The 65th
  // activation pushes out the first id.
  for (int i = 0; i < 65; ++i) ids.push_back(store.create_tab(std::nullopt, "https://a.example/", false));
  for (auto id : ids) EXPECT_TRUE(store.activate_tab(id));
  ASSERT_EQ(store.mru_tab_ids.size(), 64u);
  EXPECT_EQ(store.mru_tab_ids.front(), ids.back());
  EXPECT_EQ(std::count(store.mru_tab_ids.begin(), store.mru_tab_ids.end(), ids.front()), 0);
  // This id is already listed, so it moves to the front instead of being added again, which would
  // give a duplicate and push out another tab.
  store.activate_tab(ids[10]);
  EXPECT_EQ(store.mru_tab_ids.size(), 64u);
  EXPECT_EQ(std::count(store.mru_tab_ids.begin(), store.mru_tab_ids.end(), ids[10]), 1);
  EXPECT_FALSE(store.activate_tab(12345));
}

TEST_F(BrowserStoreTest, ActivationWakesTheTabAndSwitchesItsSpace) {
  const auto id = store.create_tab(2, "https://a.example/", false);
  store.tab_mut(id)->sleeping = true;
  // Set to 0 because creation and activation can fall in the same millisecond, and a comparison
  // with the creation time could then fail.
  store.tab_mut(id)->last_active_ms = 0;
  ASSERT_TRUE(store.activate_tab(id));
  EXPECT_EQ(store.active_space_id, 2u);
  EXPECT_FALSE(store.tab(id)->sleeping);
  EXPECT_GT(store.tab(id)->last_active_ms, 0u);
}

// switch_space returns the active tab of the new space, so nullopt means either an unknown space
// or an empty one. Only active_space_id tells them apart: it stays 1 after asking for 42 and
// becomes 3 for the empty space.
TEST_F(BrowserStoreTest, SwitchSpaceAndSwitchByIndex) {
  const auto id = store.create_tab(2, "https://a.example/", false);
  EXPECT_FALSE(store.switch_space(42));
  EXPECT_EQ(store.active_space_id, 1u);
  EXPECT_EQ(store.switch_space(2), id);
  EXPECT_TRUE(store.mru_tab_ids.empty()) << "switching a space touches no tab";
  EXPECT_EQ(store.switch_space(3), std::nullopt);
  EXPECT_EQ(store.active_space_id, 3u);

  store.switch_space(2);
  // The index counts from 0. Unlike switching the space, this activates the tab and so enters it
  // in the recently used list. Index 1 is past the end of a space with one tab.
  EXPECT_EQ(store.switch_tab_by_index_in_active_space(0), id);
  EXPECT_EQ(store.mru_tab_ids, Ids{id});
  EXPECT_FALSE(store.switch_tab_by_index_in_active_space(1));
}

// Forward takes the second entry of the recently used list and backward wraps to the last. After
// opening a, b, c the list is C, B, A, which gives b and then a. The call only reports a tab;
// nothing moves until activate_tab is called.
TEST_F(BrowserStoreTest, NextMruTabCyclesRecentlyUsedFirst) {
  const auto only = open({"https://one.example/"});
  EXPECT_EQ(store.next_mru_tab(false), only[0]);
  // Closed so that the lone tab does not take part in the cycle of three below.
  store.close_tab(only[0]);

  const auto t = open({"https://a.example/", "https://b.example/", "https://c.example/"});
  EXPECT_EQ(store.next_mru_tab(false), t[1]);
  EXPECT_EQ(store.next_mru_tab(true), t[0]);
  store.activate_tab(t[0]);  // order now A, C, B
  EXPECT_EQ(store.next_mru_tab(false), t[2]);
  EXPECT_EQ(store.next_mru_tab(true), t[1]);
}

// close_tab returns the tab that is active afterwards. From [a, b, c] with b active, closing b
// gives c on its right. Closing c finds nothing on the right and gives a, and closing a leaves the
// space empty with no active tab.
TEST_F(BrowserStoreTest, ClosingTheActiveTabActivatesItsRightNeighbourElseLeft) {
  auto t = open({"https://a.example/", "https://b.example/", "https://c.example/"});
  store.activate_tab(t[1]);
  EXPECT_EQ(store.close_tab(t[1]), t[2]);
  EXPECT_EQ(store.close_tab(t[2]), t[0]);
  EXPECT_EQ(store.close_tab(t[0]), std::nullopt);
  EXPECT_FALSE(active().active_tab_id || active().split_tab_id);
  EXPECT_TRUE(store.tabs.empty() && store.mru_tab_ids.empty());
  EXPECT_EQ(store.active_space_id, 1u);
}

// Blank pages are not recorded, since there would be nothing to reopen. That includes an address
// made only of spaces.
TEST_F(BrowserStoreTest, ClosedTabStackKeepsTheLast25RealPages) {
  const auto blank = store.create_tab(std::nullopt, "about:blank", true);
  const auto spaces = store.create_tab(std::nullopt, "   ", true);
  store.close_tab(blank);
  store.close_tab(spaces);
  EXPECT_TRUE(store.closed_tabs.empty());

  // One more than the stack holds: the 26th close drops site0, so the oldest entry is site1 and
  // the newest, at the back, is site25. Only that last tab is pinned, to show that the flag is
  // recorded.
  for (int i = 0; i < 26; ++i) {
    const std::string url = "https://site" + std::to_string(i) + ".example/";
    store.close_tab(store.create_tab_with_pin(2, url, "T" + std::to_string(i), i == 25, false));
  }
  ASSERT_EQ(store.closed_tabs.size(), 25u);
  EXPECT_EQ(store.closed_tabs.front().url, "https://site1.example/");
  const ClosedTabRecord& last = store.closed_tabs.back();
  EXPECT_EQ(last.url, "https://site25.example/");
  EXPECT_EQ(last.title, "T25");
  EXPECT_EQ(last.space_id, 2u);
  EXPECT_TRUE(last.pinned);

  // An unknown id must leave the stack alone.
  EXPECT_FALSE(store.close_tab(9999));
  EXPECT_EQ(store.closed_tabs.size(), 25u);
}

TEST_F(BrowserStoreTest, ClosingRepairsTheSplit) {
  auto t = open({"https://a.example/", "https://b.example/", "https://c.example/"});
  // Closing the split tab clears the split.
  ASSERT_TRUE(store.open_split_view(t[0]));
  store.close_tab(t[0]);
  EXPECT_FALSE(active().split_tab_id);

  // Closing the active tab so that the split tab becomes active clears the split.
  const auto d = store.create_tab(std::nullopt, "https://d.example/", false);  // [b, c, d], active c
  ASSERT_TRUE(store.open_split_view(d));
  // c is active and d is its right neighbour, so closing c makes d active while d is also the
  // split tab. One tab cannot fill both halves, so the split goes.
  store.close_tab(t[2]);
  EXPECT_EQ(active().active_tab_id, d);
  EXPECT_FALSE(active().split_tab_id);

  // A background close repairs an active tab that is also the split tab.
  const auto e = store.create_tab(std::nullopt, "https://e.example/", false);
  ASSERT_TRUE(store.open_split_view(t[1]));
  // Activating the split tab does not clear the split, which leaves b as both active and split
  // tab. The assertion below makes sure that this state exists, because otherwise the close would
  // have nothing to repair.
  store.activate_tab(t[1]);
  ASSERT_EQ(active().active_tab_id, active().split_tab_id);
  store.close_tab(e);
  EXPECT_FALSE(active().split_tab_id);
}

TEST_F(BrowserStoreTest, TabsInActiveSpaceSkipIdsWithoutRecord) {
  auto t = open({"https://a.example/", "https://b.example/"});
  // Puts an id without a record into the space directly, which the store's own methods are not
  // used for here. The listing must step over it and not return a null entry.
  store.active_space()->tab_ids.insert(store.active_space()->tab_ids.begin(), 777);
  const auto listed = store.tabs_in_active_space();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]->id, t[0]);
  EXPECT_EQ(store.active_tab()->id, t[1]);
}

TEST_F(BrowserStoreTest, EveryTabIsFoundWhateverTheOrderOfTheList) {
  const Ids made = open({"https://a.example/", "https://b.example/", "https://c.example/",
                         "https://d.example/", "https://e.example/"});
  // Compares the id as well as the pointer, since a lookup that lands on the wrong record would
  // also return something. The two ids without a tab lie above and below the range in use, 105 and
  // 0.
  const auto every_found = [&] {
    for (std::uint64_t id : made) {
      const TabMeta* tab = store.tab(id);
      if (tab == nullptr || tab->id != id)
        return false;
    }
    return store.tab(made.back() + 1) == nullptr && store.tab(0) == nullptr;
  };
  EXPECT_TRUE(every_found());
  // A list in another order than the tabs were made (as a caller may put one together).
  std::reverse(store.tabs.begin(), store.tabs.end());
  EXPECT_TRUE(every_found());
  // The reversed list 104 to 100 becomes 102, 101, 100, 104, 103, which is sorted neither up nor
  // down. A lookup that assumes either order would miss some tabs.
  std::rotate(store.tabs.begin(), store.tabs.begin() + 2, store.tabs.end());
  EXPECT_TRUE(every_found());
  ASSERT_NE(store.tab_mut(made[2]), nullptr);
  store.tab_mut(made[2])->title = "Changed";
  EXPECT_EQ(store.tab(made[2])->title, "Changed");
}

}  // namespace
}  // namespace orbitnest::state
