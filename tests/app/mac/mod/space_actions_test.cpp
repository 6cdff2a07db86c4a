// Space, split and group commands reached the way a user reaches them on the toolkit: the space
// switcher button and its menu with submenus, Control-digit items like the main menu's nine
// space items, the split divider dragged, and the tab context menu's group and space rows, all
// through the window's (or the main menu's) action target.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "app/mac/window/split_divider_view.h"
#include "core/persistence/store_file.h"
#include "core/state/session_snapshot.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

using appkit::NSMenu;
using appkit::NSMenuItem;

// Drives space, split and group commands from the outside in: a click, key press, drag or sent
// action goes through an action target, and the test then reads the result from the window's
// store. Answers to menus and alerts are queued before the click that opens them. The window's
// state sits in a cell that is taken on lease, and while a lease is held other code cannot read
// the window. Leases here therefore last for one expression or one braced block, and end before
// the next command is sent.
class SpaceActions : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
  }
  static BrowserUiCell::Lease window() { return ui_for_id(1)->take(); }
  static appkit::Ref<appkit::NSView> space_button() { return window()->top_tab_bar->space_button; }
  // Chooses an item of one of the "Spaces" menu's submenus.
  void choose_in_submenu(std::string submenu, std::string item) {
    // The strings are captured by value because the callback runs when the menu pops up, after
    // this function has returned. A missing submenu or title yields null, so nothing is chosen.
    script().answer_next_menu([submenu, item](NSMenu& menu) -> NSMenuItem* {
      NSMenuItem* holder = menu.item_with_title(submenu);
      return holder != nullptr && holder->submenu ? holder->submenu->item_with_title(item)
                                                   : nullptr;
    });
  }
};

TEST_F(SpaceActions, TheSpaceButtonsMenuSwitchesCustomisesIsolatesAndDeletes) {
  testing::answer_menu("Work");
  testing::click_view(*space_button());
  EXPECT_EQ(window()->store.active_space_id, 2u);

  // The answer has to be queued before the click, since the menu is shown and answered while the
  // click is handled.
  choose_in_submenu("Space Shield Policy", "Force Shield On");
  testing::click_view(*space_button());
  choose_in_submenu("Space Icon", "Star");
  testing::click_view(*space_button());
  choose_in_submenu("Space Accent Color", "Rose");
  testing::click_view(*space_button());
  {
    // The block ends the lease before the next click, whose command needs the window. The space
    // pointer is valid only inside it.
    auto ui = window();
    const state::Space* work = ui->store.space(2);
    EXPECT_EQ(work->shield_enabled, std::optional<bool>(true));
    EXPECT_EQ(work->icon_symbol, "star.fill");
    EXPECT_EQ(work->accent_color, 0xF472B6u);
  }

  testing::answer_menu("Isolate Cookies for \"Work\"");
  testing::click_view(*space_button());
  EXPECT_TRUE(window()->store.space(2)->isolated);
  // Saves are written late, so they are flushed before the file is read back. Index 1 is the
  // second space, the one with id 2.
  mac::flush_session_saves();
  const auto saved = state::SessionSnapshot::load();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->spaces.at(1).isolated);

  testing::answer_menu("Delete \"Work\"");
  testing::answer_alert("Delete");  // it holds the new-tab page switching opened
  testing::click_view(*space_button());
  EXPECT_EQ(window()->store.space(2), nullptr);
}

TEST_F(SpaceActions, ControlDigitItemsSwitchSpacesOfTheActiveWindow) {
  // The main menu's space items: indexes 0 to 8 with Control and "1" to "9", bound to no window.
  auto target = ObActionTarget::create(0);
  auto menu = NSMenu::create("Spaces");
  for (int i = 0; i < 9; ++i) {
    // Key and tag differ by one: "Space 3" answers to Control-3 but carries tag 2, the zero-based
    // index that leads to the space with id 3.
    auto item = NSMenuItem::create("Space " + std::to_string(i + 1),
                                   appkit::Selector("switchSpaceIndexAction:"),
                                   std::to_string(i + 1));
    item->key_equivalent_modifier_mask = appkit::NSEventModifierFlagControl;
    item->set_tag(i);
    item->set_target(target);
    menu->add_item(item);
  }
  appkit::NSEvent key;
  key.type = appkit::NSEventType::key_down;
  key.modifier_flags = appkit::NSEventModifierFlagControl;
  // Both strings are set, so the match does not depend on which of the two the menu reads.
  key.characters = key.characters_ignoring_modifiers = "3";
  EXPECT_TRUE(menu->perform_key_equivalent(key));
  EXPECT_EQ(window()->store.active_space_id, 3u);
  key.characters = key.characters_ignoring_modifiers = "9";  // no ninth space: nothing
  menu->perform_key_equivalent(key);
  EXPECT_EQ(window()->store.active_space_id, 3u);
  key.characters = key.characters_ignoring_modifiers = "1";
  menu->perform_key_equivalent(key);
  EXPECT_EQ(window()->store.active_space_id, 1u);
}

TEST_F(SpaceActions, TheDividerDraggedThroughTheWindowsTargetMovesTheRatio) {
  {
    auto ui = window();
    ui->store.create_tab(1, "https://b.example/", false);
  }
  // The view, window and target are copied out first, so no lease is held while the drag and the
  // double click are delivered.
  auto divider = window()->split_divider;
  auto browser_window = window()->window;
  auto target = window()->action_target;
  appkit::NSApplication::shared().send_action("toggleSplitViewAction:", target.get(), nullptr);
  // The new tab gives the active space a second page to put beside its first. Without a split
  // there would be no ratio to read below.
  ASSERT_TRUE(window()->store.active_space()->split_tab_id.has_value());
  const auto start = testing::window_point(*divider);
  // Starting from 0.5, a move of 138 points that adds 0.1 means 1380 points are being shared: 690
  // + 138 = 828, which is 0.6 of 1380.
  testing::drag(*browser_window, start, {start.x + 138, start.y});
  EXPECT_NEAR(window()->store.active_space()->split_ratio, 0.6, 1e-9);
  testing::double_click(*browser_window, testing::window_point(*divider));
  // Double-clicking the divider sets the even ratio outright, so exact equality holds here, while
  // the dragged ratio above needs a tolerance.
  EXPECT_EQ(window()->store.active_space()->split_ratio, 0.5);
}

TEST_F(SpaceActions, TheTabMenusGroupAndSpaceRowsReachTheirCommands) {
  std::uint64_t tab = 0;
  std::uint64_t group = 0;
  {
    auto ui = window();
    tab = ui->store.create_tab(1, "https://a.example/", false);
    group = *ui->store.create_tab_group(1, "Reading", 0x60A5FA, {});
  }
  auto target = window()->action_target;
  auto item = NSMenuItem::create("Reading", appkit::Selector("assignTabGroupAction:"), "");
  item->set_target(target);
  // One tag carries two ids: the tab in the upper 32 bits and the group in the lower. Tab 4 with
  // group 1 gives 0x400000001. The mask keeps the group's bits out of the tab's half.
  item->set_tag(static_cast<std::int64_t>((tab << 32) + (group & 0xFFFF'FFFFu)));
  // The item is passed as the sender because its tag is what tells the command which tab and group
  // are meant.
  appkit::NSApplication::shared().send_action(*item->action, target.get(), item.get());
  EXPECT_EQ(window()->store.tab(tab)->group_id, group);

  auto move = NSMenuItem::create("Work", appkit::Selector("moveTabToSpaceAction:"), "");
  // Same packing, with the space id 2 in the lower half.
  move->set_tag(static_cast<std::int64_t>((tab << 32) | 2));
  appkit::NSApplication::shared().send_action(*move->action, target.get(), move.get());
  EXPECT_EQ(window()->store.tab(tab)->space_id, 2u);
  // The group was made in space 1, so a tab that moves to space 2 has to drop it.
  EXPECT_FALSE(window()->store.tab(tab)->group_id.has_value());
}

}  // namespace
}  // namespace orbitnest::mac
