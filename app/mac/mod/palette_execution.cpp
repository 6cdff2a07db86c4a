// Carrying out a palette row: a tab of any window, a space, a saved workflow, a session preset,
// or one of the 49 built-in commands, which run the same commands as the menus and buttons.

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/action_table.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/library_actions.h"
#include "app/mac/mod/palette_commands.h"
#include "app/mac/mod/palette_routes.h"
#include "app/mac/mod/preset_commands.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/space_commands.h"
#include "app/mac/mod/tab_arrangement_commands.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/update_checks.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/mod/chrome_toggle_commands.h"
#include "app/mac/sidebar/section_commands.h"
#include "platform/appkit/menu.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

// Runs an action of the window's action target as a sender with that tag would (no tag: nil).
void send_action(std::string_view selector, std::optional<std::int64_t> tag) {
  // Looks the selector up in the action table; an unknown one does nothing.
  const ActionEntry* entry = find_action(selector);
  if (entry == nullptr)
    return;
  Ref<NSMenuItem> sender;
  // A tag of 0 still makes a sender, so code 6 arrives as a menu item with tag 0 and not as nil.
  // The item is a bare carrier for the tag and is held by sender until the action returns.
  if (tag) {
    sender = NSMenuItem::create("", std::nullopt, "");
    sender->set_tag(*tag);
  }
  entry->run({0, sender.get()});
}

void next_sidebar_layout() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // Cycles through the three positions: 0 to 1, 1 to 2, and 2 back to 0. The lease ends with this
  // statement, before the setter runs.
  const auto current = static_cast<std::uint8_t>(handle->take()->config.sidebar_position);
  set_sidebar_position(static_cast<std::uint8_t>((current + 1) % 3));
}

void close_other_tabs_of_active() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // The id is copied out so that the window is free again when the tabs are closed.
  const std::optional<std::uint64_t> active = handle->take()->store.active_tab_id();
  if (active)
    close_other_tabs_for_id(*active);
}

// Wraps the call because a route's run pointer takes no arguments.
void clear_browsing_history() {
  clear_target_window_history(false);
}

using Route = PaletteRoute;

// By code; the codes are fixed whatever order the rows are listed in.
const std::array<Route, commands::kBuiltinCommandCount> kRoutes{{
    /*0*/ {"newTabAction:"},
    /*1*/ {"newWindowAction:"},
    /*2*/ {"newPrivateWindowAction:"},
    /*3*/ {"toggleSplitViewAction:"},
    /*4*/ {"swapSplitPanesAction:"},
    /*5*/ {"toggleSidebarAction:"},
    /*6*/ {"selectSidebarPositionAction:", 0},
    /*7*/ {"selectSidebarPositionAction:", 1},
    /*8*/ {"selectSidebarPositionAction:", 2},
    /*9*/ {"next sidebar layout", std::nullopt, next_sidebar_layout},
    /*10*/ {"toggleBookmarksBarAction:"},
    /*11*/ {"toggleAgentDrawerAction:"},
    /*12*/ {"toggleThemeAction:"},
    /*13*/ {"toggleSiteAdblockAction:"},
    /*14*/ {"toggleAiAction:"},
    /*15*/ {"openHistorySectionAction:"},
    /*16*/ {"openBookmarksSectionAction:"},
    /*17*/ {"openDownloadsSectionAction:"},
    /*18*/ {"settings category", 0, [] { open_browser_settings_category(0); }},
    /*19*/ {"reopenClosedTabAction:"},
    /*20*/ {"copyCurrentUrlAction:"},
    /*21*/ {"toggleMuteActiveTabAction:"},
    /*22*/ {"printPageAction:"},
    /*23*/ {"savePageAsPdfAction:"},
    /*24*/ {"viewPageSourceAction:"},
    /*25*/ {"toggleReaderModeAction:"},
    /*26*/ {"translatePageWithAiAction:"},
    /*27*/ {"autofillActiveTabAction:"},
    /*28*/ {"settings category", 2, [] { open_browser_settings_category(2); }},
    /*29*/ {"sleepInactiveTabsAction:"},
    /*30*/ {"close other tabs", std::nullopt, close_other_tabs_of_active},
    /*31*/ {"clear history", std::nullopt, clear_browsing_history},
    /*32*/ {"settings category", 4, [] { open_browser_settings_category(4); }},
    /*33*/ {"captureScreenshotVisibleAction:"},
    /*34*/ {"captureScreenshotFullAction:"},
    /*35*/ {"saveReadingListAction:"},
    /*36*/ {"sidebar section", 4, [] { toggle_or_open_sidebar_section(4); }},
    /*37*/ {"togglePipActiveTabAction:"},
    /*38*/ {"autoGroupTabsAction:"},
    /*39*/ {"settings category", 7, [] { open_browser_settings_category(7); }},
    /*40*/ {"monitorActivePageAction:"},
    /*41*/ {"generatePasswordAction:"},
    /*42*/ {"setDefaultBrowserAction:"},
    /*43*/ {"sync folder push", std::nullopt, sync_folder_push_now},
    /*44*/ {"tab search", std::nullopt, open_tab_search_palette},
    /*45*/ {"cleanDuplicateTabsAction:"},
    /*46*/ {"save session preset", std::nullopt, save_current_session_preset},
    /*47*/ {"sidebar section", 5, [] { toggle_or_open_sidebar_section(5); }},
    /*48*/ {"update check", std::nullopt, [] { trigger_update_check(true); }},
}};

void switch_to_tab(const commands::SwitchToTab& row) {
  // Window id 0 means the row names no window. In that case, or when the named window is gone, the
  // tab is searched for by its own id.
  BrowserUiHandle handle = row.window_id != 0 ? ui_for_id(row.window_id) : nullptr;
  if (!handle)
    handle = ui_for_tab(row.tab_id);
  if (!handle)
    return;
  bool other_space = false;
  {
    auto ui = handle->take();
    // Made the active window before the calls below, because switch_space and activate_tab are
    // given no window id.
    ACTIVE_WINDOW_ID = ui->window_id;
    if (ui->window)
      ui->window->make_key_and_order_front();
    // Noted under the lease and acted on after it. The space is switched first, so the tab is
    // activated within the space that holds it.
    other_space = ui->store.active_space_id != row.space_id;
  }
  if (other_space)
    switch_space(row.space_id);
  activate_tab(row.tab_id);
}

// The row carries a workflow's id while the action wants its position, so the position is looked
// up when the row is run. A workflow with the id of the third entry is sent as tag 2; one removed
// since the ranking is not found and nothing runs.
void run_workflow(const commands::RunWorkflow& row) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::optional<std::size_t> position;
  {
    auto ui = handle->take();
    const auto& entries = ui->workflows.entries;
    for (std::size_t i = 0; i < entries.size() && !position; ++i) {
      if (entries[i].id == row.workflow_id)
        position = i;
    }
  }
  if (position)
    send_action("runWorkflowByIndexAction:", static_cast<std::int64_t>(*position));
}

}  // namespace

PaletteRoute palette_route(std::uint8_t code) {
  // Unlike execute_browser_command this runs nothing; a code past the table gives a route with an
  // empty target and no function.
  return code < kRoutes.size() ? kRoutes[code] : PaletteRoute{};
}

void execute_browser_command(std::uint8_t code) {
  if (code >= kRoutes.size())
    return;
  const Route& route = kRoutes[code];
  // A function wins over the selector, and the route's target and tag are then not used. Code 7
  // has no function, so it sends "selectSidebarPositionAction:" with tag 1, while code 9 calls
  // next_sidebar_layout directly.
  if (route.run != nullptr)
    route.run();
  else
    send_action(route.target, route.tag);
}

void execute_palette_item(std::size_t index) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // A copy, not a reference: the command may open the palette again and replace palette_items
  // while the row is still in use.
  std::optional<commands::PaletteItem> row;
  {
    auto ui = handle->take();
    if (ui->command_palette && ui->window)
      ui->command_palette->hide(*ui->window);
    ui->selected_palette_item.reset();
    // The index may come from a click or from a default of 0 with no rows, so it is checked
    // against the rows as they are now.
    if (index < ui->palette_items.size())
      row = ui->palette_items[index];
  }
  // Brought forward before the row is looked at, so the window regains focus even when there is
  // nothing to run. A tab row may then bring another window to the front.
  if (BrowserUiHandle active = ui_rc()) {
    auto ui = active->take();
    if (ui->window)
      ui->window->make_key_and_order_front();
  }
  if (!row)
    return;
  // Runs with no lease held, since the commands reached from here take windows themselves.
  std::visit(
      [](const auto& action) {
        using Action = std::decay_t<decltype(action)>;
        // Decided at compile time, as the row types have different fields. The last branch handles
        // what is left, the built-in commands, which carry a code.
        if constexpr (std::is_same_v<Action, commands::SwitchToTab>)
          switch_to_tab(action);
        else if constexpr (std::is_same_v<Action, commands::SwitchSpace>)
          switch_space(action.space_id);
        else if constexpr (std::is_same_v<Action, commands::RunWorkflow>)
          run_workflow(action);
        else if constexpr (std::is_same_v<Action, commands::OpenPreset>)
          open_session_preset_by_name(action.preset_name);
        else
          execute_browser_command(action.code);
      },
      row->action);
}

}  // namespace orbitnest::mac
