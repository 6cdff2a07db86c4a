/*
 * Builds the tab context menu from a TabMenuState and a list of spaces, then compares the
 * resulting tree of items with the expected one. The fixture supplies tab 205 in space 3, and
 * tests change that state before they build, because each build call takes the state and the
 * spaces as arguments. Menus are flattened to strings by describe, one level at a time, so
 * submenus are looked up by title and checked on their own. The spaces test goes further: a
 * scripted choice in a popped-up menu sends its action to the ActionLog, which splits the tag back
 * into two ids.
 */
#include "app/mac/sidebar/tab_context_menu.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::sidebar {
namespace {

using namespace appkit;

// Stands for the window's action target: records each action with its tag, and for a move to
// another space the two ids that command splits from it.
class ActionLog : public NSObject {
 public:
  // Only these two selectors are declared on the class, although the menu's rows use many more;
  // perform_action itself logs whatever selector reaches it.
  ActionLog() {
    set_objc_class(runtime::ensure_class({"orbitnest::test::TabMenuActionLog0.1.0",
                                          "NSObject",
                                          {},
                                          {"moveTabToSpaceAction:", "togglePinTabByTagAction:"},
                                          0}));
  }
  void perform_action(const Selector& selector, NSObject* sender) override {
    // A sender that has no tag is logged as -1, so the action still leaves an entry.
    const int64_t tag = tag_of(sender).value_or(-1);
    std::string entry = fmt::format("{} tag={}", selector, tag);
    if (selector == "moveTabToSpaceAction:") {
      // The tab id sits in the upper 32 bits and the space id in the lower 32, so (205 << 32) +
      // 65539 is logged as tab=205 space=65539. The cast to unsigned makes the right shift fill
      // with zeros.
      const auto bits = static_cast<uint64_t>(tag);
      entry = fmt::format("{} tab={} space={}", selector, bits >> 32, bits & 0xFFFF'FFFFu);
    }
    entries.push_back(entry);
  }
  std::vector<std::string> entries;
};

state::Space make_space(uint64_t id, std::string name, bool isolated = false) {
  state::Space space;
  space.id = id;
  space.name = std::move(name);
  space.isolated = isolated;
  return space;
}

// "title|action|tag|enabled|state" per item, "-" for separators, submenus as "title>".
std::vector<std::string> describe(const NSMenu& menu) {
  std::vector<std::string> lines;
  for (const auto& item : menu.items()) {
    if (item->is_separator()) {
      lines.push_back("-");
    } else if (item->submenu) {
      // A submenu row shows just the two titles; its own rows need a further describe call on the
      // submenu.
      lines.push_back(item->title + ">" + item->submenu->title);
    } else {
      // The action is optional and prints as an empty field when absent. The state prints as a
      // number, 1 for a checked row.
      lines.push_back(fmt::format("{}|{}|{}|{}|{}", item->title, item->action.value_or(""),
                                  item->tag(), item->enabled ? "on" : "off", item->state));
    }
  }
  return lines;
}

class TabContextMenu : public testing::AppKitTest {
 protected:
  Ref<ActionLog> target = std::make_shared<ActionLog>();
  // The ids differ from the positions in the list, so a row tagged with an index instead of an id
  // would not match. The third space is isolated, which adds a suffix to its title.
  std::vector<state::Space> spaces = {make_space(3, "Personal"), make_space(7, "Work"),
                                      make_space(9, "Bank", true)};
  TabMenuState tab{.tab_id = 205, .space_id = 3};
};

TEST_F(TabContextMenu, AnOrdinaryTabGetsEveryItemInOrderAimedAtTheTarget) {
  auto menu = build_tab_context_menu(target, tab, spaces);
  EXPECT_EQ(menu->title, "TabMenu");
  // With automatic enabling on, AppKit would work out each row's enabled state from its target and
  // override the flags the builder sets.
  EXPECT_FALSE(menu->autoenables_items);
  // Rows that act on this tab carry its id, 205, as their tag. The two rows about tabs in general,
  // grouping by domain and cleaning duplicates, carry 0.
  EXPECT_EQ(describe(*menu), (std::vector<std::string>{
                                 "Pin Tab|togglePinTabByTagAction:|205|on|0",
                                 "Mute Tab|toggleMuteTabByTagAction:|205|on|0",
                                 "Put Tab to Sleep|sleepTabByTagAction:|205|on|0",
                                 "Open in Split View|openTabInSplitAction:|205|on|0",
                                 "Move Tab Up|moveTabUpByTagAction:|205|on|0",
                                 "Move Tab Down|moveTabDownByTagAction:|205|on|0",
                                 "Add to Group>Groups",
                                 "Auto-Group Tabs by Domain|autoGroupTabsAction:|0|on|0",
                                 "Move to Space>Spaces",
                                 "Move Tab to New Window|moveTabToNewWindowAction:|205|on|0",
                                 "Duplicate Tab|duplicateTabByTagAction:|205|on|0",
                                 "Auto-Reload>AutoReload",
                                 "Archive Tab|archiveTabByTagAction:|205|on|0",
                                 "Clean Duplicate Tabs|cleanDuplicateTabsAction:|0|on|0",
                                 "-",
                                 "Close Other Tabs|closeOtherTabsByTagAction:|205|on|0",
                                 "Close Tabs Below|closeTabsBelowByTagAction:|205|on|0",
                                 "Close Tab|closeTabByTagAction:|205|on|0",
                             }));
  // Covers what describe leaves out: a row that opens a submenu has no action of its own, and a
  // plain row needs the target and has no keyboard shortcut.
  for (const auto& item : menu->items()) {
    if (item->submenu) {
      EXPECT_FALSE(item->action.has_value());
      EXPECT_FALSE(item->submenu->autoenables_items);
    } else if (!item->is_separator()) {
      EXPECT_EQ(item->target(), target) << item->title;
      EXPECT_EQ(item->key_equivalent, "");
    }
  }
}

TEST_F(TabContextMenu, PinnedActiveAndSleepingTabsChangeTheirItems) {
  struct Case {
    const char* name;
    TabMenuState state;
    const char* first;
    bool has_groups;
    bool sleep_enabled;
    bool archive_enabled;
  };
  // Pinning removes the group submenu and disables archiving, being active disables both sleep and
  // archive, and sleeping disables only the sleep row. Muting alters none of the columns checked
  // here.
  const Case cases[] = {
      {"Pinned", {.tab_id = 205, .pinned = true, .space_id = 3}, "Unpin Tab", false, true, false},
      {"Active", {.tab_id = 205, .is_active = true, .space_id = 3}, "Pin Tab", true, false, false},
      {"Sleeping", {.tab_id = 205, .sleeping = true, .space_id = 3}, "Pin Tab", true, false, true},
      {"MutedStaysArchivable", {.tab_id = 205, .muted = true, .space_id = 3}, "Pin Tab", true, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto menu = build_tab_context_menu(target, c.state, spaces);
    EXPECT_EQ(menu->items().front()->title, c.first);
    EXPECT_EQ(menu->item_with_title("Add to Group") != nullptr, c.has_groups);
    // Rows that don't apply are disabled but stay in the menu, so this lookup must find one in
    // each case. The group submenu is different: for a pinned tab it is absent altogether.
    EXPECT_EQ(menu->item_with_title("Put Tab to Sleep")->enabled, c.sleep_enabled);
    EXPECT_EQ(menu->item_with_title("Archive Tab")->enabled, c.archive_enabled);
  }
  EXPECT_NE(build_tab_context_menu(target, {.tab_id = 1, .muted = true}, spaces)
                ->item_with_title("Unmute Tab"),
            nullptr);
}

TEST_F(TabContextMenu, GroupsSubmenuChecksTheTabsGroupAndPacksTheGroupIntoTheTag) {
  // A group's tag has the tab id in the upper 32 bits and the low 32 bits of the group id below,
  // so the second group contributes 42.
  spaces[0].tab_groups = {{.id = 500, .name = "Docs"}, {.id = (1ull << 32) + 42, .name = "News"}};
  // Matches the first group, which gives that row state 1 and adds the removal row at the end.
  tab.group_id = 500;
  auto grouped = build_tab_context_menu(target, tab, spaces);
  // The reference points into the menu that `grouped` owns, so `grouped` must stay alive while the
  // rows are read.
  NSMenu& groups = *grouped->item_with_title("Add to Group")->submenu;
  EXPECT_EQ(describe(groups),
            (std::vector<std::string>{
                "New Group...|createTabGroupForTabAction:|205|on|0",
                "-",
                fmt::format("Docs|assignTabGroupAction:|{}|on|1", (205ll << 32) + 500),
                fmt::format("News|assignTabGroupAction:|{}|on|0", (205ll << 32) + 42),
                "-",
                "Remove from Group|removeTabFromGroupAction:|205|on|0",
            }));

  // An ungrouped tab of a space without groups, or of a space the list lacks.
  for (uint64_t space_id : {7ull, 99ull}) {
    auto menu = build_tab_context_menu(target, {.tab_id = 205, .space_id = space_id}, spaces);
    // Only the creation row remains: with no groups to list and no membership to end, the
    // separators and the removal row go too.
    EXPECT_EQ(describe(*menu->item_with_title("Add to Group")->submenu),
              std::vector<std::string>{"New Group...|createTabGroupForTabAction:|205|on|0"});
  }
}

TEST_F(TabContextMenu, SpacesSubmenuListsTheOtherSpacesAndCarriesEachIdWhole) {
  auto menu = build_tab_context_menu(target, tab, spaces);
  NSMenu& others = *menu->item_with_title("Move to Space")->submenu;
  // The tab's own space, 3, is left out, so three spaces give two rows. The assertion stops the
  // test before the indexing below could run past the end.
  ASSERT_EQ(others.items().size(), 2u);
  EXPECT_EQ(others.items()[0]->title, "Work");
  EXPECT_EQ(others.items()[1]->title, "Bank (Isolated)");
  EXPECT_EQ(others.items()[0]->action, "moveTabToSpaceAction:");

  // A window holding only the tab's space has no such item.
  EXPECT_EQ(build_tab_context_menu(target, tab, std::span(spaces).first(1))
                ->item_with_title("Move to Space"),
            nullptr);

  // Space ids past 65,535 reach the command whole, as do small ones; an id too large for the
  // tag leaves its row out instead of naming another space.
  const uint64_t largest = 0xFFFF'FFFFull;
  // 65,539 is 65,536 + 3, so an id cut to 16 bits would come out as 3, the tab's own space. The
  // last id is 2^32, whose low 32 bits are all zero.
  std::vector<state::Space> many = {make_space(3, "Personal"), make_space(65'539, "Far"),
                                    make_space(largest, "Farther"), make_space(4, "Near"),
                                    make_space(largest + 1, "Too far")};
  auto many_menu = build_tab_context_menu(target, tab, many);
  NSMenu& listed = *many_menu->item_with_title("Move to Space")->submenu;
  // Five spaces, less the tab's own and the one whose id doesn't fit, leave three rows.
  EXPECT_EQ(listed.items().size(), 3u);
  EXPECT_EQ(listed.item_with_title("Too far"), nullptr);
  for (const char* title : {"Far", "Farther", "Near"}) {
    // The answer has to be queued before the menu pops up. It receives the root menu, so it walks
    // down to the submenu to pick the row.
    script().answer_next_menu([title](NSMenu& root) -> NSMenuItem* {
      return root.item_with_title("Move to Space")->submenu->item_with_title(title);
    });
    build_tab_context_menu(target, tab, many)->pop_up_menu_positioning_item(nullptr, {}, nullptr);
  }
  // The log grows across the loop, so its order is that of the titles chosen, not that of the rows
  // in the menu.
  EXPECT_EQ(target->entries,
            (std::vector<std::string>{
                "moveTabToSpaceAction: tab=205 space=65539",
                fmt::format("moveTabToSpaceAction: tab=205 space={}", largest),
                "moveTabToSpaceAction: tab=205 space=4",
            }));
  EXPECT_EQ(space_item_tag(205, 3), (205ll << 32) + 3);
  // Zero is refused as a tab id. So is 2^31 below, since shifting it up by 32 bits gives 2^63, one
  // more than a signed 64-bit tag can hold.
  EXPECT_EQ(space_item_tag(0, 3), std::nullopt);
  EXPECT_EQ(space_item_tag(1ull << 31, 3), std::nullopt);
}

TEST_F(TabContextMenu, AutoReloadSubmenuChecksTheCurrentInterval) {
  struct Case {
    const char* name;
    bool on;
    uint32_t secs;
    const char* checked;
  };
  // Off wins over a stored interval, and an interval of zero counts as off even when reloading is
  // on. An interval without a row of its own, such as 45 seconds, checks nothing, which the null
  // stands for.
  const Case cases[] = {{"Off", false, 300, "Off"},
                        {"OnWithZeroShowsOff", true, 0, "Off"},
                        {"FiveMinutes", true, 300, "Every 5m"},
                        {"TenSeconds", true, 10, "Every 10s"},
                        {"UnlistedInterval", true, 45, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tab.auto_reload_on = c.on;
    tab.auto_reload_secs = c.secs;
    auto menu = build_tab_context_menu(target, tab, spaces);
    NSMenu& reload = *menu->item_with_title("Auto-Reload")->submenu;
    std::vector<std::string> checked;
    for (const auto& item : reload.items()) {
      // All rows, Off included, send the same action, so the tag alone tells the intervals apart.
      EXPECT_EQ(item->action, "setTabAutoReloadAction:");
      if (item->state == NSControlStateValueOn) checked.push_back(item->title);
    }
    // Comparing the whole list of checked titles also catches a second checked row, not just a
    // missing one.
    EXPECT_EQ(checked, c.checked ? std::vector<std::string>{c.checked} : std::vector<std::string>{});
  }
  auto menu = build_tab_context_menu(target, tab, spaces);
  NSMenu& reload = *menu->item_with_title("Auto-Reload")->submenu;
  // Here the tab id is shifted by 16 bits, not 32, and the seconds fill the low part: 205 << 16 is
  // 13,434,880 for Off, and five minutes gives 13,435,180.
  EXPECT_EQ(reload.item_with_title("Off")->tag(), 205 << 16);
  EXPECT_EQ(reload.item_with_title("Every 5m")->tag(), (205 << 16) + 300);
  EXPECT_EQ(reload.item_with_title("Every 15m")->tag(), (205 << 16) + 900);
}

}  // namespace
}  // namespace orbitnest::mac::sidebar
