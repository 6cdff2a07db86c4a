/*
 * Builds the context menu of one tab from a snapshot of its state, with item titles, check marks
 * and enabled flags fixed at build time. Callers first turn a model tab into a `TabMenuState`,
 * then pass it with the spaces to `build_tab_context_menu`, which assembles the flat items and the
 * group, space and auto-reload submenus. A chosen item carries its meaning in its selector and
 * integer tag alone, so the tag helpers here set the encoding that the receiving commands must
 * match. No state is kept between calls.
 */
#include "app/mac/sidebar/tab_context_menu.h"

#include <array>
#include <string>

namespace orbitnest::mac::sidebar {

using namespace appkit;

namespace {

struct AutoReloadChoice {
  std::string_view title;
  std::uint32_t seconds;
};

// The seconds go into the low 16 bits of the item tag, so a new choice must stay below 65,536.
constexpr std::array<AutoReloadChoice, 6> kAutoReloadChoices{{
    {"Off", 0},
    {"Every 10s", 10},
    {"Every 30s", 30},
    {"Every 1m", 60},
    {"Every 5m", 300},
    {"Every 15m", 900},
}};

std::int64_t id_tag(std::uint64_t id) {
  return static_cast<std::int64_t>(id);
}

Ref<NSMenu> new_menu(std::string_view title) {
  auto menu = NSMenu::create(title);
  // With automatic enabling on, AppKit would decide from the target whether an item is enabled and
  // override the `enabled` flags set here.
  menu->autoenables_items = false;
  return menu;
}

// An item without action that opens `submenu`.
Ref<NSMenuItem> submenu_item(std::string_view title, const Ref<NSMenu>& submenu) {
  auto item = NSMenuItem::create(title, std::nullopt, "");
  item->submenu = submenu;
  return item;
}

Ref<NSMenu> groups_submenu(const Ref<NSObject>& target, const TabMenuState& tab,
                           std::span<const state::Space> spaces) {
  auto menu = new_menu("Groups");
  menu->add_item(make_ctx_menu_item("New Group...", "createTabGroupForTabAction:", target,
                                    id_tag(tab.tab_id), true));
  // Stays null when the tab's space is not in `spaces`; the menu then offers no existing groups,
  // but "New Group..." remains.
  const state::Space* own = nullptr;
  for (const state::Space& space : spaces) {
    if (space.id == tab.space_id) {
      own = &space;
      break;
    }
  }
  if (own != nullptr && !own->tab_groups.empty()) {
    menu->add_item(NSMenuItem::separator_item());
    for (const state::TabGroup& group : own->tab_groups) {
      auto item = make_ctx_menu_item(group.name, "assignTabGroupAction:", target,
                                     group_item_tag(tab.tab_id, group.id), true);
      if (tab.group_id == group.id) item->state = NSControlStateValueOn;
      menu->add_item(item);
    }
  }
  // Depends on the tab's group id alone, so a tab can leave a group that its space does not list.
  if (tab.group_id) {
    menu->add_item(NSMenuItem::separator_item());
    menu->add_item(make_ctx_menu_item("Remove from Group", "removeTabFromGroupAction:", target,
                                      id_tag(tab.tab_id), true));
  }
  return menu;
}

// None when the window has no space besides the tab's own.
Ref<NSMenu> spaces_submenu(const Ref<NSObject>& target, const TabMenuState& tab,
                           std::span<const state::Space> spaces) {
  // Created on the first usable row. A null result therefore also covers the case where the other
  // spaces exist but none of them yields a tag.
  Ref<NSMenu> menu;
  for (const state::Space& space : spaces) {
    if (space.id == tab.space_id) continue;
    const std::optional<std::int64_t> tag = space_item_tag(tab.tab_id, space.id);
    if (!tag) continue;
    if (!menu) menu = new_menu("Spaces");
    const std::string title = space.isolated ? space.name + " (Isolated)" : space.name;
    menu->add_item(make_ctx_menu_item(title, "moveTabToSpaceAction:", target, *tag, true));
  }
  return menu;
}

Ref<NSMenu> auto_reload_submenu(const Ref<NSObject>& target, const TabMenuState& tab) {
  auto menu = new_menu("AutoReload");
  // Off counts as 0 seconds, which matches the "Off" row. An interval outside the list, such as
  // 45, leaves all rows unchecked.
  const std::uint32_t interval = tab.auto_reload_on ? tab.auto_reload_secs : 0;
  for (const AutoReloadChoice& choice : kAutoReloadChoices) {
    auto item = make_ctx_menu_item(choice.title, "setTabAutoReloadAction:", target,
                                   auto_reload_item_tag(tab.tab_id, choice.seconds), true);
    if (interval == choice.seconds) item->state = NSControlStateValueOn;
    menu->add_item(item);
  }
  return menu;
}

}  // namespace

TabMenuState tab_menu_state(const state::TabMeta& tab, bool is_active) {
  return TabMenuState{
      .tab_id = tab.id,
      .is_active = is_active,
      .pinned = tab.pinned,
      .muted = tab.muted,
      .sleeping = tab.sleeping,
      .auto_reload_on = tab.auto_reload_secs.has_value(),
      .auto_reload_secs = tab.auto_reload_secs.value_or(0),
      .group_id = tab.group_id,
      .space_id = tab.space_id,
  };
}

Ref<NSMenuItem> make_ctx_menu_item(std::string_view title, const Selector& action,
                                   const Ref<NSObject>& target, std::int64_t tag, bool enabled) {
  auto item = NSMenuItem::create(title, action, "");
  // An explicit target sends the action straight to that object instead of searching the responder
  // chain.
  item->set_target(target);
  item->set_tag(tag);
  item->enabled = enabled;
  return item;
}

// Tab 5 and group 7 give 5 × 4,294,967,296 + 7 = 21,474,836,487. The mask keeps a large group id
// from spilling into the tab's half.
std::int64_t group_item_tag(std::uint64_t tab_id, std::uint64_t group_id) {
  return static_cast<std::int64_t>((tab_id << 32) + (group_id & 0xFFFF'FFFFu));
}

// Tab 5 at 300 seconds gives 5 × 65,536 + 300 = 327,980.
std::int64_t auto_reload_item_tag(std::uint64_t tab_id, std::uint32_t seconds) {
  return static_cast<std::int64_t>((tab_id << 16) + seconds);
}

std::optional<std::int64_t> space_item_tag(std::uint64_t tab_id, std::uint64_t space_id) {
  // The tab part keeps the sign bit clear, so the tag stays a positive id.
  constexpr std::uint64_t kMaxTabId = (std::uint64_t{1} << 31) - 1;
  constexpr std::uint64_t kMaxSpaceId = 0xFFFF'FFFFull;
  // Zero is refused as an id on either side. Within these limits the two halves cannot overlap, so
  // the OR below equals an addition: tab 3 and space 70,000 give 12,884,971,888.
  if (tab_id == 0 || space_id == 0 || tab_id > kMaxTabId || space_id > kMaxSpaceId) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>((tab_id << 32) | space_id);
}

Ref<NSMenu> build_tab_context_menu(const Ref<NSObject>& target, const TabMenuState& tab,
                                   std::span<const state::Space> spaces) {
  const std::int64_t tag = id_tag(tab.tab_id);
  auto menu = new_menu("TabMenu");
  const auto add = [&](std::string_view title, const char* action, std::int64_t item_tag,
                       bool enabled = true) {
    menu->add_item(make_ctx_menu_item(title, action, target, item_tag, enabled));
  };
  add(tab.pinned ? "Unpin Tab" : "Pin Tab", "togglePinTabByTagAction:", tag);
  add(tab.muted ? "Unmute Tab" : "Mute Tab", "toggleMuteTabByTagAction:", tag);
  // Disabled for the active tab and for one that already sleeps.
  add("Put Tab to Sleep", "sleepTabByTagAction:", tag, !tab.is_active && !tab.sleeping);
  add("Open in Split View", "openTabInSplitAction:", tag);
  add("Move Tab Up", "moveTabUpByTagAction:", tag);
  add("Move Tab Down", "moveTabDownByTagAction:", tag);
  // Pinned tabs get no group submenu, in line with the tab list, which shows them above the groups
  // even when they have a group id.
  if (!tab.pinned) menu->add_item(submenu_item("Add to Group", groups_submenu(target, tab, spaces)));
  // Tag 0 because the action is not tied to the clicked tab; "Clean Duplicate Tabs" below does the
  // same.
  add("Auto-Group Tabs by Domain", "autoGroupTabsAction:", 0);
  // Without a usable destination the row is left out rather than shown with an empty submenu.
  if (auto spaces_menu = spaces_submenu(target, tab, spaces)) {
    menu->add_item(submenu_item("Move to Space", spaces_menu));
  }
  add("Move Tab to New Window", "moveTabToNewWindowAction:", tag);
  add("Duplicate Tab", "duplicateTabByTagAction:", tag);
  menu->add_item(submenu_item("Auto-Reload", auto_reload_submenu(target, tab)));
  add("Archive Tab", "archiveTabByTagAction:", tag, !tab.is_active && !tab.pinned);
  add("Clean Duplicate Tabs", "cleanDuplicateTabsAction:", 0);
  menu->add_item(NSMenuItem::separator_item());
  add("Close Other Tabs", "closeOtherTabsByTagAction:", tag);
  add("Close Tabs Below", "closeTabsBelowByTagAction:", tag);
  add("Close Tab", "closeTabByTagAction:", tag);
  return menu;
}

}  // namespace orbitnest::mac::sidebar
