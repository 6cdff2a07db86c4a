// Tab groups, moves between spaces and windows, and archiving on the toolkit: the dialogs they
// ask, the model, the saved session, and the engine browsers a move between request contexts
// asks for again.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/tab_groups.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "core/state/session_snapshot.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

// Calls the group, move and archive commands by tab or group id, then reads the result back from
// the window's store, the saved session or the archive. Each test starts with one window whose
// space 1 holds the tab it opened with, still active, and two background tabs, a and b, on one
// domain. Dialog answers are scripted before the command that asks. State is reached through a
// lease on the window; the tests keep a named lease inside a block that ends before the next
// command, which has to reach the same window by itself.
class TabGroups : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
    auto ui = window();
    first = ui->store.tabs.at(0).id;
    a = ui->store.create_tab(1, "https://www.Example.com/a", false);
    b = ui->store.create_tab(1, "https://example.com/b", false);
  }
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  std::uint64_t first = 0, a = 0, b = 0;
};

TEST_F(TabGroups, GroupsAreMadeNamedCollapsedAssignedAndRemoved) {
  // The answer has to be in place before the call, because the dialog is asked and answered inside
  // it.
  testing::answer_alert("Create");  // the proposed name as it is
  create_tab_group_for_tab(a);
  EXPECT_EQ(script().shown_alerts().back()->message_text, "Create Tab Group");
  std::uint64_t group = 0;
  {
    auto ui = window();
    const auto& groups = ui->store.space(1)->tab_groups;
    ASSERT_EQ(groups.size(), 1u);
    group = groups[0].id;
    EXPECT_EQ(groups[0].name, "example.com");
    EXPECT_EQ(groups[0].color, 0x60A5FAu);
    EXPECT_EQ(ui->store.tab(a)->group_id, group);
  }
  assign_tab_to_group(b, static_cast<std::uint32_t>(group));
  EXPECT_EQ(window()->store.tab(b)->group_id, group);
  assign_tab_to_group(b, 0);  // no group part: nothing

  testing::answer_alert("Rename", {"Reading"});
  rename_tab_group(group);
  EXPECT_EQ(window()->store.space(1)->tab_groups[0].name, "Reading");
  toggle_tab_group(group);
  EXPECT_TRUE(window()->store.space(1)->tab_groups[0].collapsed);
  // Writes out the pending save first; without this the load below could miss the rename and the
  // collapse.
  mac::flush_session_saves();
  auto saved = state::SessionSnapshot::load();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->spaces.at(0).tab_groups.at(0).collapsed);
  EXPECT_EQ(saved->spaces.at(0).tab_groups.at(0).name, "Reading");

  remove_tab_from_group(b);
  EXPECT_FALSE(window()->store.tab(b)->group_id.has_value());
  // Tab a is still a member here, so this also shows that deleting a group frees its tabs and does
  // not close them.
  delete_tab_group(group);
  EXPECT_TRUE(window()->store.space(1)->tab_groups.empty());
  EXPECT_FALSE(window()->store.tab(a)->group_id.has_value());

  testing::answer_alert("Cancel");
  create_tab_group_for_tab(a);
  EXPECT_TRUE(window()->store.space(1)->tab_groups.empty());
}

TEST_F(TabGroups, GroupColoursFollowTheCountOfGroups) {
  EXPECT_EQ(group_color_for_count(0), 0x60A5FAu);
  EXPECT_EQ(group_color_for_count(5), 0x2DD4BFu);
  // The colours repeat after six groups, so a count of 6 gives the same one as 0.
  EXPECT_EQ(group_color_for_count(6), 0x60A5FAu);
}

TEST_F(TabGroups, AutoGroupingOpensTheTabListOrLeavesAMessage) {
  auto_group_tabs_by_domain();
  {
    auto ui = window();
    ASSERT_EQ(ui->store.space(1)->tab_groups.size(), 1u);
    EXPECT_EQ(ui->store.space(1)->tab_groups[0].name, "example.com");
    EXPECT_TRUE(ui->store.sidebar_open);
    EXPECT_EQ(ui->sidebar_section, 0);
    EXPECT_FALSE(ui->settings_status.has_value());
  }
  // Both tabs are grouped by now, so no domain has two ungrouped ones left and the second run only
  // leaves the message.
  auto_group_tabs_by_domain();
  EXPECT_EQ(window()->settings_status, "No domains with 2+ ungrouped tabs found to group.");
}

TEST_F(TabGroups, AMoveIntoAnIsolatedSpaceDropsTheBrowserOfTheOldProfile) {
  {
    auto ui = window();
    ui->store.space_mut(2)->isolated = true;
    // The pending entry stands for a browser that was asked for but not yet made, so the test can
    // follow it without an engine.
    ui->pending_browser_tabs.insert(a);
  }
  move_tab_to_space(a, 2);
  {
    auto ui = window();
    EXPECT_EQ(ui->store.tab(a)->space_id, 2u);
    // Not shown in its new space yet: it sleeps and gets its browser there when shown.
    EXPECT_FALSE(ui->pending_browser_tabs.contains(a));
    EXPECT_TRUE(ui->store.tab(a)->sleeping);
  }
  // Between two normal spaces a tab keeps its browser.
  window()->pending_browser_tabs.insert(b);
  move_tab_to_space(b, 3);
  EXPECT_TRUE(window()->pending_browser_tabs.contains(b));
  EXPECT_FALSE(window()->store.tab(b)->sleeping);
  move_tab_to_space(b, 3);  // its own space: nothing
  // Space 3 lists b once, so the repeated move added no duplicate.
  EXPECT_EQ(window()->store.space(3)->tab_ids.size(), 1u);
}

TEST_F(TabGroups, MovingTheLastTabOfTheActiveSpaceOpensANewTabThere) {
  {
    auto ui = window();
    // With a and b closed, first is the only tab left in space 1, and moving it would leave the
    // active space empty.
    ui->store.close_tab(a);
    ui->store.close_tab(b);
  }
  move_tab_to_space(first, 2);
  auto ui = window();
  ASSERT_EQ(ui->store.space(1)->tab_ids.size(), 1u);
  EXPECT_EQ(ui->store.tab(ui->store.space(1)->tab_ids[0])->url, "ob://newtab");
  EXPECT_EQ(ui->store.active_space_id, 1u);
}

TEST_F(TabGroups, ArchivingTakesOnlyTabsThatAreNotShownAndMovingOpensAWindow) {
  archive_tab_by_id(first);  // the active tab
  EXPECT_NE(window()->store.tab(first), nullptr);
  archive_tab_by_id(a);
  EXPECT_EQ(window()->store.tab(a), nullptr);
  with_archived_tabs([](persistence::ArchivedTabsStore& store) {
    ASSERT_EQ(store.entries.size(), 1u);
    EXPECT_EQ(store.entries[0].url, "https://www.Example.com/a");
  });
  EXPECT_EQ(window()->status_toast, "Tab moved to Archive");

  move_tab_to_new_window(b);
  // Stops here if no second window opened, since the lookup of window 2 below is dereferenced
  // unchecked.
  ASSERT_EQ(all_window_ids().size(), 2u);
  EXPECT_EQ(window(1)->store.tab(b), nullptr);
  EXPECT_EQ(window(2)->store.active_tab()->url, "https://example.com/b");
}

}  // namespace
}  // namespace orbitnest::mac
