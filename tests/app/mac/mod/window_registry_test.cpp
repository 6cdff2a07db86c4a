/*
 * Keeps open windows in a registry under their ids and finds them again by id, by tab, by engine
 * browser id, or as the target for an action. Each window sits in a shared cell whose take() gives
 * one holder at a time access, and scans that must look inside skip a cell that is taken. The
 * registry, the active window id and the shared privacy settings are global, so they are reset
 * around each test and between the cases of a table.
 */
#include "app/mac/mod/window_registry.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/mac/mod/ui_statics.h"

namespace orbitnest::mac {
namespace {

class WindowRegistry : public ::testing::Test {
 protected:
  void SetUp() override { reset_ui_statics_for_testing(); }
  void TearDown() override { reset_ui_statics_for_testing(); }

  // The id is written through a temporary lease that ends with its statement, so the window is
  // free again before it is registered. The returned handle is a second owner beside the registry.
  BrowserUiHandle open_window(WindowId id) {
    auto handle = std::make_shared<BrowserUiCell>();
    handle->take()->window_id = id;
    insert_window(id, handle);
    return handle;
  }
  // Gives 0 for no window, which lets the tables state "none" as a plain id. It takes the window,
  // so it must not be called while a lease on it is held.
  static WindowId id_of(const BrowserUiHandle& handle) {
    return handle ? handle->take()->window_id : 0;
  }
};

TEST_F(WindowRegistry, TargetWindowIsTheActiveOneWhileOpenElseTheSmallestId) {
  struct Case {
    const char* name;
    std::vector<WindowId> open;
    WindowId active_before;
    WindowId expected;  // 0: none
    WindowId active_after;
  };
  // With windows 5 and 3 open and 4 active, the lookup falls back to 3 and also makes 3 the active
  // id. With nothing open there is nothing to fall back to, and the active id stays 4.
  const Case cases[] = {
      {"active window open", {3, 5}, 5, 5, 5},
      {"active window closed", {5, 3}, 4, 3, 3},
      {"no active window yet", {9, 7, 8}, 0, 7, 7},
      {"no window open leaves the active id alone", {}, 4, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_ui_statics_for_testing();
    for (WindowId id : c.open)
      open_window(id);
    ACTIVE_WINDOW_ID = c.active_before;
    // The lookup has to run before the active id is checked, since it is the call that rewrites
    // it.
    EXPECT_EQ(id_of(ui_rc()), c.expected);
    EXPECT_EQ(ACTIVE_WINDOW_ID, c.active_after);
  }
}

// Each window knows its tab through a different member, so dropping any one of these lookups would
// lose a tab here.
TEST_F(WindowRegistry, FindsTheWindowOwningATabWhereverItIsKnown) {
  auto modelled = open_window(1);
  {
    auto ui = modelled->take();
    ui->store.tabs.push_back({});
    ui->store.tabs.back().id = 101;
  }
  // A tab whose engine browser is still being made is in no other map yet.
  auto pending = open_window(2);
  pending->take()->pending_browser_tabs.insert(202);
  auto shown = open_window(3);
  // The browser pointer may be null: the tab is found by its key alone.
  shown->take()->tab_browsers.emplace(303, nullptr);
  // The peek has a tab id of its own, and the window is recognised by its open flag instead of by
  // an entry in a map.
  auto peeking = open_window(4);
  peeking->take()->peek_open = true;

  EXPECT_EQ(ui_for_tab(101), modelled);
  EXPECT_EQ(ui_for_tab(202), pending);
  EXPECT_EQ(ui_for_tab(303), shown);
  EXPECT_EQ(ui_for_tab(kPeekTabId), peeking);
  EXPECT_EQ(ui_for_tab(404), nullptr);
}

TEST_F(WindowRegistry, ScansPassOverAWindowBeingChanged) {
  auto first = open_window(1);
  first->take()->browsers_by_engine_id.emplace(7, nullptr);
  first->take()->pending_browser_tabs.insert(100);

  // Held to the end of the test. The scans pass over the window without throwing, although it does
  // own tab 100 and browser 7; a direct second take() does throw.
  auto lease = first->take();
  EXPECT_EQ(ui_for_tab(100), nullptr);
  EXPECT_EQ(ui_for_cef_browser_id(7), nullptr);
  // A lookup by id does not take the window, so it still answers.
  EXPECT_EQ(ui_for_id(1), first);
  EXPECT_THROW(first->take(), AlreadyTakenError);
}

TEST_F(WindowRegistry, FindsAWindowByEngineBrowserId) {
  open_window(1);
  auto holder = open_window(2);
  // A negative id is an ordinary key, and its sign counts: looking for 3 must not find -3.
  holder->take()->browsers_by_engine_id.emplace(-3, nullptr);
  EXPECT_EQ(ui_for_cef_browser_id(-3), holder);
  EXPECT_EQ(ui_for_cef_browser_id(3), nullptr);
}

TEST_F(WindowRegistry, AnotherUsableWindowIsOpenNotPrivateNotClosingAndFree) {
  struct Case {
    const char* name;
    bool is_private;
    bool closing;
    bool taken;
    bool expected;
  };
  const Case cases[] = {
      {"ordinary window", false, false, false, true},
      {"private window", true, false, false, false},
      {"closing window", false, true, false, false},
      {"window being changed", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_ui_statics_for_testing();
    open_window(1);
    auto other = open_window(2);
    {
      auto ui = other->take();
      ui->is_private = c.is_private;
      ui->closing = c.closing;
    }
    // Declared outside the if so that the lease lasts through the expectation, and after the
    // handle so that it is given back before the handle goes.
    std::optional<BrowserUiCell::Lease> lease;
    if (c.taken)
      lease.emplace(other->take());
    EXPECT_EQ(other_usable_window_exists(1), c.expected);
  }
  // The window asking never counts itself.
  reset_ui_statics_for_testing();
  open_window(1);
  EXPECT_FALSE(other_usable_window_exists(1));
}

TEST_F(WindowRegistry, InsertReplacesAndRemoveLeavesHoldersTheirWindow) {
  auto old_window = open_window(1);
  auto new_window = open_window(1);
  EXPECT_EQ(ui_for_id(1), new_window);
  // Only the test's own handle is left, so the registry let go of the window it replaced.
  EXPECT_EQ(old_window.use_count(), 1);

  open_window(2);
  auto ids = all_window_ids();
  // Sorted because the test does not rely on the order in which the registry lists its ids.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<WindowId>{1, 2}));

  remove_window(1);
  remove_window(2);
  EXPECT_TRUE(no_windows_open());
  EXPECT_EQ(ui_for_id(1), nullptr);
  EXPECT_EQ(id_of(new_window), 1u);
}

TEST_F(WindowRegistry, SharedPrivacySettingsAreMadeOnceWhenNoneWereStored) {
  // After the reset nothing is stored, so this call has to make the settings. Later calls must
  // return the same object, or windows and requests would read different copies.
  auto first = shared_privacy_cfg();
  ASSERT_NE(first, nullptr);
  first->with_read([](const privacy::RuntimePrivacyConfig& cfg) {
    EXPECT_TRUE(cfg.user_agent_override.empty());
    EXPECT_TRUE(cfg.tab_shield_overrides.empty());
    EXPECT_TRUE(cfg.tab_user_agents.empty());
    EXPECT_FALSE(cfg.strip_tracking_params || cfg.https_only_mode || cfg.send_gpc || cfg.send_dnt);
  });
  EXPECT_EQ(shared_privacy_cfg(), first);
  EXPECT_EQ(SHARED_PRIVACY, first);

  auto stored = std::make_shared<privacy::SharedPrivacyConfig>();
  SHARED_PRIVACY = stored;
  EXPECT_EQ(shared_privacy_cfg(), stored);
}

}  // namespace
}  // namespace orbitnest::mac
