#include "app/mac/mod/space_actions.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/mac/mod/space_commands.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/tab_groups.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/window/tab_row_view.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

// The sender's tag: a menu item's or a view's (a control's, a tab row's); none for anything
// else, a nil sender included.
std::optional<std::int64_t> sender_tag(NSObject* sender) {
  if (auto* item = dynamic_cast<NSMenuItem*>(sender))
    return item->tag();
  if (auto* row = dynamic_cast<window::ObTabRowView*>(sender))
    return static_cast<std::int64_t>(row->tab_id);
  if (auto* view = dynamic_cast<NSView*>(sender))
    return view->tag();
  return std::nullopt;
}

// An id argument: 1 or more.
std::optional<std::uint64_t> id_tag(NSObject* sender) {
  const auto tag = sender_tag(sender);
  if (!tag || *tag < 1)
    return std::nullopt;
  return static_cast<std::uint64_t>(*tag);
}

struct SpaceAction {
  bool activates_window = false;
  std::function<void(NSObject* sender)> run;
};

std::function<void(NSObject*)> with_id(void (*command)(std::uint64_t)) {
  return [command](NSObject* sender) {
    if (auto id = id_tag(sender))
      command(*id);
  };
}

std::function<void(NSObject*)> plain(void (*command)()) {
  return [command](NSObject*) { command(); };
}

const std::map<std::string, SpaceAction, std::less<>>& space_actions() {
  static const std::map<std::string, SpaceAction, std::less<>> actions = {
      // Spaces.
      {"switchSpaceAction:", {false, with_id(switch_space)}},
      {"switchSpaceIndexAction:",
       {false, [](NSObject* sender) {
          const auto tag = sender_tag(sender);
          if (tag && *tag >= 0)
            switch_space_by_index(static_cast<std::size_t>(*tag));
        }}},
      {"openSpaceSwitcherMenuAction:",
       {true, [](NSObject* sender) { open_space_switcher_menu(dynamic_cast<NSView*>(sender)); }}},
      {"startAddSpaceAction:", {false, plain(start_add_space)}},
      {"startRenameSpaceAction:", {false, with_id(start_rename_space)}},
      {"commitSpaceEditorAction:", {false, plain(commit_space_editor)}},
      {"cancelSpaceEditorAction:", {false, plain(cancel_space_editor)}},
      {"setSpaceAccentAction:",
       {true, [](NSObject* sender) {
          if (auto tag = sender_tag(sender))
            set_space_accent(*tag);
        }}},
      {"setSpaceIconAction:",
       {true, [](NSObject* sender) {
          set_space_icon(sender == nullptr ? 0 : sender_tag(sender).value_or(-1));
        }}},
      {"setSpaceShieldAction:",
       {true, [](NSObject* sender) {
          set_space_shield(sender == nullptr ? 0 : sender_tag(sender).value_or(0));
        }}},
      {"setSpaceUserAgentAction:", {true, plain(ask_space_user_agent)}},
      {"toggleSpaceIsolatedAction:", {false, with_id(toggle_space_isolated)}},
      {"deleteSpaceAction:", {false, with_id(delete_space)}},
      // Groups and moves.
      {"createTabGroupForTabAction:", {true, with_id(create_tab_group_for_tab)}},
      {"assignTabGroupAction:",
       {true, [](NSObject* sender) {
          const auto tag = sender_tag(sender);
          if (!tag || *tag <= 0)
            return;
          const auto packed = static_cast<std::uint64_t>(*tag);
          const std::uint64_t tab = packed >> 32;
          const auto group = static_cast<std::uint32_t>(packed & 0xFFFF'FFFFu);
          if (tab != 0 && group != 0)
            assign_tab_to_group(tab, group);
        }}},
      {"removeTabFromGroupAction:", {true, with_id(remove_tab_from_group)}},
      {"renameTabGroupAction:", {true, with_id(rename_tab_group)}},
      {"deleteTabGroupAction:", {true, with_id(delete_tab_group)}},
      {"toggleTabGroupAction:", {true, with_id(toggle_tab_group)}},
      {"autoGroupTabsAction:", {true, plain(auto_group_tabs_by_domain)}},
      {"moveTabToSpaceAction:",
       {true, [](NSObject* sender) {
          const auto tag = sender_tag(sender);
          if (!tag || *tag <= 0)
            return;
          const auto packed = static_cast<std::uint64_t>(*tag);
          const std::uint64_t tab = packed >> 32;
          const std::uint64_t space = packed & 0xFFFF'FFFFu;
          if (tab != 0 && space != 0)
            move_tab_to_space(tab, space);
        }}},
      {"moveTabToNewWindowAction:", {true, with_id(move_tab_to_new_window)}},
      {"archiveTabByTagAction:", {true, with_id(archive_tab_by_id)}},
      // Split view and peek.
      {"toggleSplitViewAction:", {true, plain(toggle_split_view)}},
      {"swapSplitPanesAction:", {true, plain(swap_split_panes)}},
      {"splitRatioChangedAction:", {true, [](NSObject* sender) { split_ratio_changed(sender); }}},
      {"openTabInSplitAction:", {true, with_id(open_tab_in_split)}},
      {"peekOpenTabAction:", {true, plain(peek_open_in_new_tab)}},
      {"peekOpenSplitAction:", {true, plain(peek_open_in_split)}},
      {"closePeekAction:", {true, plain(close_peek_overlay)}},
  };
  return actions;
}

}  // namespace

std::vector<Selector> space_action_selectors() {
  std::vector<Selector> selectors;
  for (const auto& [selector, action] : space_actions())
    selectors.push_back(selector);
  return selectors;
}

bool perform_space_action(const Selector& selector, NSObject* sender, WindowId target_window) {
  const auto& actions = space_actions();
  const auto found = actions.find(selector);
  if (found == actions.end())
    return false;
  if (found->second.activates_window && target_window != 0 && ui_for_id(target_window))
    ACTIVE_WINDOW_ID = target_window;
  found->second.run(sender);
  return true;
}

}  // namespace orbitnest::mac
