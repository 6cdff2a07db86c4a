#pragma once

// The context menu of a tab, as a sidebar row or a top-bar button shows it on a right click. It
// is built anew at every refresh from the tab's state and only sends actions to the window's
// action target; the commands behind them change the model. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/state/browser_store.h"
#include "platform/appkit/menu.h"

namespace orbitnest::mac::sidebar {

// What the menu shows of its tab.
struct TabMenuState {
  std::uint64_t tab_id = 0;
  // The active tab of the active space.
  bool is_active = false;
  bool pinned = false;
  bool muted = false;
  bool sleeping = false;
  bool auto_reload_on = false;
  std::uint32_t auto_reload_secs = 0;
  std::optional<std::uint64_t> group_id;
  // The space that holds the tab.
  std::uint64_t space_id = 0;
};

// The menu's state for a tab of the model.
TabMenuState tab_menu_state(const state::TabMeta& tab, bool is_active);

// The "TabMenu" menu: pin, mute, sleep, split, moves, groups, other spaces, new window,
// duplicate, auto-reload, archive, clean duplicates, then the three close items. Items enable
// themselves (automatic enabling off) and target `target`.
appkit::Ref<appkit::NSMenu> build_tab_context_menu(const appkit::Ref<appkit::NSObject>& target,
                                                   const TabMenuState& tab,
                                                   std::span<const state::Space> spaces);

// An action item with no key equivalent, its target, tag and enabled flag.
appkit::Ref<appkit::NSMenuItem> make_ctx_menu_item(std::string_view title,
                                                   const appkit::Selector& action,
                                                   const appkit::Ref<appkit::NSObject>& target,
                                                   std::int64_t tag, bool enabled);

// Tags of the submenus that carry two values; the receiving commands split them back.
// A group row: tab id × 2^32 + the low 32 bits of the group id.
std::int64_t group_item_tag(std::uint64_t tab_id, std::uint64_t group_id);
// An auto-reload row: the tab id × 2^16 + the seconds (0 for "Off").
std::int64_t auto_reload_item_tag(std::uint64_t tab_id, std::uint32_t seconds);
// A space row: the whole tab id × 2^32 + the whole space id. A space id past 65,535 must still
// name its space, so neither id is cut; ids too large for the tag give none, and that row is left
// out rather than sending the tab to a wrong space.
std::optional<std::int64_t> space_item_tag(std::uint64_t tab_id, std::uint64_t space_id);

}  // namespace orbitnest::mac::sidebar
