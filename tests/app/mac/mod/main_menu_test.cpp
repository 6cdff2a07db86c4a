// The main menu as the user meets it: five submenus, the items with their key equivalents and
// modifiers, which items go to the menu target, the application or the focused field.

#include "app/mac/mod/main_menu.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// Pairs a command with the title of the submenu it was found in. The item pointer is borrowed from
// the menu, so a list of these must not outlive the menu it was built from.
struct Item {
  std::string submenu;
  NSMenuItem* item;
};

// Flattens the menu one level deep, in menu order, and skips separators. Every top-level item must
// have a submenu, because it is dereferenced unchecked. The separator count is added to the
// caller's variable and not reset, so the caller starts it at zero.
std::vector<Item> command_items(const NSMenu& main_menu, int* separators = nullptr) {
  std::vector<Item> items;
  for (const auto& header : main_menu.items()) {
    for (const auto& item : header->submenu->items()) {
      if (item->is_separator()) {
        if (separators != nullptr)
          ++*separators;
        continue;
      }
      items.push_back({header->title, item.get()});
    }
  }
  return items;
}

// Returns the first item with this title in menu order. The reference stays valid after the
// temporary list is gone because it points into the menu itself. A missing title throws, so a
// renamed item fails the test with its name in the message.
const NSMenuItem& find_item(const NSMenu& main_menu, std::string_view title) {
  for (const Item& entry : command_items(main_menu)) {
    if (entry.item->title == title)
      return *entry.item;
  }
  throw std::runtime_error("no item " + std::string(title));
}

class MainMenu : public ::testing::Test {
 protected:
  Ref<NSObject> target = std::make_shared<NSObject>();
  // A second object, distinct from the target, so that comparing pointers tells which of the two
  // an item was wired to.
  Ref<NSObject> application = std::make_shared<NSObject>();
  // Declared last because members are initialised in order and the menu is built from the two
  // objects above.
  Ref<NSMenu> menu = build_main_menu(target, application);
};

TEST_F(MainMenu, FiveSubmenusOf83ItemsAnd13Separators) {
  EXPECT_EQ(menu->title, "MainMenu");
  std::vector<std::string> titles;
  for (const auto& header : menu->items()) {
    titles.push_back(header->title);
    // A header just opens its submenu, so it must carry neither an action nor a key of its own.
    EXPECT_FALSE(header->action) << header->title;
    EXPECT_EQ(header->key_equivalent, "");
    // Fatal on failure, since the next line and command_items both dereference the submenu.
    ASSERT_TRUE(header->submenu);
    EXPECT_EQ(header->submenu->title, header->title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"orbitnest", "File", "Edit", "View", "Navigate"}));

  int separators = 0;
  const auto items = command_items(*menu, &separators);
  // The total is the sum of the counts checked below: 4 + 11 + 10 + 17 + 41 = 83. Adding a command
  // means changing both numbers.
  EXPECT_EQ(items.size(), 83u);
  EXPECT_EQ(separators, 13);

  // Counting by submenu catches an item that moved from one submenu to another, which would leave
  // the total at 83.
  std::map<std::string, int> per_submenu;
  for (const Item& entry : items)
    ++per_submenu[entry.submenu];
  EXPECT_EQ(per_submenu,
            (std::map<std::string, int>{
                {"orbitnest", 4}, {"File", 11}, {"Edit", 10}, {"View", 17}, {"Navigate", 41}}));
}

TEST_F(MainMenu, KeyEquivalentsModifiersAndTargets) {
  constexpr std::uint64_t cmd = NSEventModifierFlagCommand;
  constexpr std::uint64_t shift = NSEventModifierFlagShift;
  constexpr std::uint64_t opt = NSEventModifierFlagOption;
  enum class To { menu_target, application, first_responder };
  // One expected row. The tag defaults to 0, so a row that leaves it out still checks that the
  // item has no other tag.
  struct Case {
    const char* title;
    const char* action;
    const char* key;
    std::uint64_t modifiers;
    To to;
    std::int64_t tag = 0;
  };
  // Numbered commands share one action and differ by a zero-based tag: key 1 goes with tag 0 and
  // key 9 with tag 8. Spaces use Control and tabs use Command, so the same digit can serve both.
  const Case cases[] = {
      {"About orbitnest", "orderFrontStandardAboutPanel:", "", 0, To::application},
      {"Settings...", "openBrowserSettingsAction:", ",", cmd, To::menu_target},
      {"Quit orbitnest", "terminate:", "q", cmd, To::application},
      {"New Private Window", "newPrivateWindowAction:", "n", cmd | shift, To::menu_target},
      {"Close Other Tabs", "closeOtherTabsAction:", "", 0, To::menu_target},
      {"Reopen Closed Tab", "reopenClosedTabAction:", "t", cmd | shift, To::menu_target},
      {"Redo", "redo:", "z", cmd | shift, To::first_responder},
      {"Copy", "copy:", "c", cmd, To::first_responder},
      {"Copy Current URL", "copyCurrentUrlAction:", "c", cmd | shift, To::menu_target},
      {"Find Previous", "findPrevAction:", "g", cmd | shift, To::menu_target},
      {"Toggle Sidebar", "toggleSidebarAction:", "\\", cmd, To::menu_target},
      {"Layout: Top Tabs (Chrome)", "selectSidebarPositionAction:", "", 0, To::menu_target, 1},
      {"Layout: Right Sidebar", "selectSidebarPositionAction:", "", 0, To::menu_target, 2},
      {"Hard Reload (Ignore Cache)", "reloadIgnoreCacheAction:", "r", cmd | opt, To::menu_target},
      {"Screenshot Full Page", "captureScreenshotFullAction:", "s", cmd | opt | shift,
       To::menu_target},
      {"Sleep Inactive Tabs", "sleepInactiveTabsAction:", "", 0, To::menu_target},
      {"Back", "goBackAction:", "[", cmd, To::menu_target},
      {"Space 1", "switchSpaceIndexAction:", "1", NSEventModifierFlagControl, To::menu_target, 0},
      {"Space 9", "switchSpaceIndexAction:", "9", NSEventModifierFlagControl, To::menu_target, 8},
      {"Tab 1", "switchTabIndexAction:", "1", cmd, To::menu_target, 0},
      {"Tab 9", "switchTabIndexAction:", "9", cmd, To::menu_target, 8},
  };
  for (const Case& c : cases) {
    // Puts the title in failure messages; without it a failed row could not be told from the
    // others in the loop.
    SCOPED_TRACE(c.title);
    const NSMenuItem& item = find_item(*menu, c.title);
    EXPECT_EQ(item.action, c.action);
    EXPECT_EQ(item.key_equivalent, c.key);
    // Rows without a key expect a mask of 0. AppKit gives a new item the Command modifier by
    // default, so the menu has to set this itself.
    EXPECT_EQ(item.key_equivalent_modifier_mask, c.modifiers) << "set even when empty";
    EXPECT_EQ(item.tag(), c.tag);
    switch (c.to) {
      case To::menu_target:
        EXPECT_EQ(item.target(), target);
        break;
      case To::application:
        EXPECT_EQ(item.target(), application);
        break;
      case To::first_responder:
        // With a null target AppKit sends the action along the responder chain, which is how Copy
        // or Redo reaches the focused field.
        EXPECT_EQ(item.target(), nullptr);
        break;
    }
  }
}

TEST_F(MainMenu, EveryCommandItemButTheEditingOnesHasATarget) {
  const std::vector<std::string> untargeted = {"Undo", "Redo",  "Cut",
                                               "Copy", "Paste", "Select All"};
  for (const Item& entry : command_items(*menu)) {
    const bool editing =
        std::find(untargeted.begin(), untargeted.end(), entry.item->title) != untargeted.end();
    // Comparing the two booleans checks both directions: an editing item with a target fails, and
    // so does any other item without one.
    EXPECT_EQ(entry.item->target() == nullptr, editing) << entry.item->title;
  }
}

}  // namespace
}  // namespace orbitnest::mac
