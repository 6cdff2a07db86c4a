// The action target as AppKit meets it: one run-time class with every action method, and the
// rules every action follows before its command runs: which window becomes active, which tags
// do nothing, and which window a command acts on.

#include "app/mac/mod/action_target.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "app/mac/mod/action_table.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// A control that carries a tag, as buttons, rows and menu items do.
Ref<NSMenuItem> sender_with_tag(std::int64_t tag) {
  auto item = NSMenuItem::create("", std::nullopt, "");
  item->set_tag(tag);
  return item;
}

// Windows, stores and the active window id are process-wide, so they are reset on both sides of a
// test. That way neither an earlier suite nor a failed test leaves windows or saved files behind.
class ActionTarget : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean();
  }
  void TearDown() override {
    clean();
    AppKitTest::TearDown();
  }
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    // Saved files go too, or the next store could load tabs from an earlier test. remove_all
    // accepts a folder that does not exist.
    std::filesystem::remove_all(*persistence::data_dir());
  }
  // Opens a window with `count` background tabs after its first one; gives their ids.
  static std::vector<std::uint64_t> open_window_with_tabs(std::size_t count) {
    create_browser_window(false, std::nullopt, false);
    // The lease on the window's state ends with this function, so the tests send their actions
    // with none held.
    auto ui = ui_rc()->take();
    std::vector<std::uint64_t> tabs;
    for (std::size_t i = 0; i < count; ++i)
      tabs.push_back(
          ui->store.create_tab(std::nullopt, "https://example.com/" + std::to_string(i), false));
    return tabs;
  }
  // Finds the window through the tab, so it works for a tab in either window. The tab must exist,
  // as both lookups are dereferenced unchecked.
  static bool sleeping(std::uint64_t tab) {
    auto ui = ui_for_tab(tab)->take();
    return ui->store.tab(tab)->sleeping;
  }
};

TEST_F(ActionTarget, OneRunTimeClassWithEveryActionMethod) {
  const auto& cls = ObActionTarget::objc_class_info();
  EXPECT_EQ(cls.name, "orbitnest::mac::ObActionTarget0.1.0");
  ASSERT_NE(cls.superclass, nullptr);
  EXPECT_EQ(cls.superclass->name, "NSObject");
  EXPECT_TRUE(cls.protocols.empty());
  EXPECT_EQ(cls.ivar_bytes, 8u);
  ASSERT_EQ(cls.selectors.size(), 216u);
  EXPECT_EQ(cls.selectors.front(), "newTabAction:");
  EXPECT_EQ(cls.selectors.back(), "toggleAutoCheckUpdatesAction:");
  // A set drops duplicates, so an equal size means that no selector is listed twice.
  EXPECT_EQ(std::set<std::string>(cls.selectors.begin(), cls.selectors.end()).size(), 216u);

  // A target carries only a window id. No window 3 is open here, and creating the target does not
  // need one.
  auto target = ObActionTarget::create(3);
  EXPECT_EQ(target->window_id(), 3u);
  EXPECT_TRUE(target->responds_to_selector("moveTabToSpaceAction:"));
  EXPECT_FALSE(target->responds_to_selector("noSuchAction:"));
  // Compares addresses: a second target must share the very same class description.
  EXPECT_EQ(&ObActionTarget::create(0)->objc_class(), &cls) << "registered once";
}

TEST_F(ActionTarget, WhichActionsMakeTheirWindowActive) {
  std::map<Activation, int> counts;
  for (const ActionEntry& entry : action_entries())
    ++counts[entry.activation];
  // The three counts add up to 216, the number of selectors in the class, so a new action changes
  // one of them and must be given an activation deliberately.
  EXPECT_EQ(counts[Activation::yes], 150);
  EXPECT_EQ(counts[Activation::no], 64);
  EXPECT_EQ(counts[Activation::own], 2);
  EXPECT_EQ(find_action("omnibarDidBlurAction:")->activation, Activation::own);
  EXPECT_EQ(find_action("omnibarWillTakeKeyboardAction:")->activation, Activation::own);
  EXPECT_EQ(find_action("selectTabAction:")->run, find_action("jumpToMediaTabAction:")->run)
      << "one implementation for both";
}

TEST_F(ActionTarget, AnIdTagOfZeroOrLessDoesNothingButStillActivatesTheWindow) {
  const auto first = open_window_with_tabs(2);
  const auto second = open_window_with_tabs(2);
  // Starts from window 1, so that the change to window 2 is visible.
  ACTIVE_WINDOW_ID = 1;
  auto target_of_2 = ui_for_id(2)->take()->action_target;

  // Zero, a negative tag and a missing sender are all refused as ids. The window becomes active
  // all the same, because activation does not depend on what the tag holds.
  for (std::int64_t tag : {0, -5}) {
    auto sender = sender_with_tag(tag);
    app().send_action("sleepTabByTagAction:", target_of_2.get(), sender.get());
  }
  app().send_action("sleepTabByTagAction:", target_of_2.get(), nullptr);
  EXPECT_EQ(ACTIVE_WINDOW_ID, 2u);
  for (std::uint64_t tab : {first[0], first[1], second[0], second[1]})
    EXPECT_FALSE(sleeping(tab));
}

TEST_F(ActionTarget, ATabCommandActsOnTheWindowHoldingTheTab) {
  const auto first = open_window_with_tabs(1);
  const auto second = open_window_with_tabs(1);
  auto target_of_1 = ui_for_id(1)->take()->action_target;
  // The action goes through the target of window 1 but names a tab of window 2, which separates
  // the window that becomes active from the window acted on.
  auto sender = sender_with_tag(static_cast<std::int64_t>(second[0]));
  app().send_action("sleepTabByTagAction:", target_of_1.get(), sender.get());
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u) << "the sending window becomes active";
  EXPECT_TRUE(sleeping(second[0])) << "the tab sleeps in the window that holds it";
  EXPECT_FALSE(sleeping(first[0]));
}

TEST_F(ActionTarget, TheMenuTargetActsOnTheActiveWindowAndLeavesItActive) {
  open_window_with_tabs(0);
  open_window_with_tabs(0);
  // Id 0 stands for no window of its own: such a target works on whichever window is active.
  auto menu_target = ObActionTarget::create(0);
  ACTIVE_WINDOW_ID = 1;
  // Tag 0 closes nothing, which leaves the active window as the only thing that could change.
  app().send_action("closeTabByTagAction:", menu_target.get(), sender_with_tag(0).get());
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u);

  // The active window closed: the smallest open id takes over and becomes active.
  ACTIVE_WINDOW_ID = 7;
  app().send_action("sleepInactiveTabsAction:", menu_target.get(), nullptr);
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u);
}

TEST_F(ActionTarget, WithNoWindowOpenTabCommandsDoNothingAndNewWindowOpensOne) {
  auto menu_target = ObActionTarget::create(0);
  ACTIVE_WINDOW_ID = 0;
  for (const char* selector : {"newTabAction:", "closeActiveTabAction:", "reopenClosedTabAction:",
                               "sleepInactiveTabsAction:", "omnibarDidBlurAction:"}) {
    app().send_action(selector, menu_target.get(), sender_with_tag(1).get());
  }
  // Sent separately because this action reads an index, for which 0 is valid. The ids above need
  // at least 1 to get past the tag check.
  app().send_action("switchTabIndexAction:", menu_target.get(), sender_with_tag(0).get());
  // None of the commands may open a window as a side effect or leave a made-up id active.
  EXPECT_TRUE(all_window_ids().empty());
  EXPECT_EQ(ACTIVE_WINDOW_ID, 0u);

  app().send_action("newWindowAction:", menu_target.get(), nullptr);
  app().send_action("newPrivateWindowAction:", menu_target.get(), nullptr);
  ASSERT_EQ(all_window_ids().size(), 2u);
  // Ids start at 1 after the reset, so the private window, opened second, has id 2.
  EXPECT_TRUE(ui_for_id(2)->take()->is_private);
}

}  // namespace
}  // namespace orbitnest::mac
