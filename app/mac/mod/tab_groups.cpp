#include "app/mac/mod/tab_groups.h"

#include <memory>
#include <string>
#include <vector>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/command_support.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/status_toast_view.h"
#include "core/newtab/newtab.h"
#include "core/persistence/url_helpers.h"
#include "core/privacy/url_rules.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

namespace {

constexpr std::uint32_t kGroupColors[] = {0x60A5FA, 0x34D399, 0xF59E0B,
                                          0xA78BFA, 0xF472B6, 0x2DD4BF};

BrowserUiHandle window_for_tab_or_target(std::uint64_t tab_id) {
  if (BrowserUiHandle handle = ui_for_tab(tab_id))
    return handle;
  return ui_rc();
}

void save_and_refresh(BrowserUi& ui) {
  ui.save_session_snapshot();
  ui.refresh_all();
}

// Whether a tab's browser made in one space would live in another context in the other.
bool contexts_differ(const BrowserUi& ui, const state::Space* from, const state::Space* to) {
  if (ui.is_private || from == nullptr || to == nullptr)
    return false;
  if (!from->isolated && !to->isolated)
    return false;
  return from->id != to->id;
}

}  // namespace

std::uint32_t group_color_for_count(std::size_t groups_in_space) {
  return kGroupColors[groups_in_space % std::size(kGroupColors)];
}

void create_tab_group_for_tab(std::uint64_t tab_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string proposed;
  std::uint64_t space_id = 0;
  {
    auto lease = handle->take();
    const state::TabMeta* tab = lease->store.tab(tab_id);
    if (tab == nullptr)
      return;
    proposed = privacy::normalize_domain_host(tab->url);
    if (proposed.empty())
      proposed = "Group";
    space_id = tab->space_id;
  }
  const auto name =
      dialogs::show_text_input_dialog("Create Tab Group", "Enter a name for the new collapsible tab folder:",
                                      proposed, "Group name", "Create");
  if (!name)
    return;
  auto lease = handle->take();
  BrowserUi& ui = *lease;
  const state::Space* space = ui.store.space(space_id);
  const std::uint32_t color =
      space != nullptr ? group_color_for_count(space->tab_groups.size()) : kGroupColors[0];
  if (ui.store.create_tab_group(space_id, *name, color, {tab_id}))
    save_and_refresh(ui);
}

void assign_tab_to_group_by_id(std::uint64_t tab_id, std::optional<std::uint64_t> group_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto lease = handle->take();
  if (lease->store.assign_tab_to_group(tab_id, group_id))
    save_and_refresh(*lease);
}

void assign_tab_to_group(std::uint64_t tab_id, std::uint32_t group_id_low_bits) {
  if (tab_id == 0 || group_id_low_bits == 0)
    return;
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::optional<std::uint64_t> group_id;
  {
    auto lease = handle->take();
    const state::TabMeta* tab = lease->store.tab(tab_id);
    const state::Space* space = tab != nullptr ? lease->store.space(tab->space_id) : nullptr;
    if (space == nullptr)
      return;
    for (const state::TabGroup& group : space->tab_groups)
      if (static_cast<std::uint32_t>(group.id) == group_id_low_bits)
        group_id = group.id;
  }
  if (group_id)
    assign_tab_to_group_by_id(tab_id, group_id);
}

void remove_tab_from_group(std::uint64_t tab_id) {
  assign_tab_to_group_by_id(tab_id, std::nullopt);
}

void rename_tab_group(std::uint64_t group_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string current = "Group";
  {
    auto lease = handle->take();
    for (const state::Space& space : lease->store.spaces)
      for (const state::TabGroup& group : space.tab_groups)
        if (group.id == group_id && current == "Group")
          current = group.name;
  }
  const auto name = dialogs::show_text_input_dialog(
      "Rename Tab Group", "Enter a new name for this tab folder:", current, "Group name", "Rename");
  if (!name)
    return;
  auto lease = handle->take();
  if (lease->store.rename_tab_group(group_id, *name))
    save_and_refresh(*lease);
}

void delete_tab_group(std::uint64_t group_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto lease = handle->take();
  if (lease->store.delete_tab_group(group_id))
    save_and_refresh(*lease);
}

void toggle_tab_group(std::uint64_t group_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto lease = handle->take();
  if (lease->store.toggle_tab_group_collapsed(group_id))
    save_and_refresh(*lease);
}

void auto_group_tabs_by_domain() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto lease = handle->take();
  BrowserUi& ui = *lease;
  const std::size_t made = ui.store.auto_group_tabs_by_domain_in_active_space();
  ui.sidebar_section = 0;
  ui.store.sidebar_open = true;
  ui.save_session_snapshot();
  ui.relayout();
  ui.refresh_all();
  if (made == 0)
    ui.settings_status = "No domains with 2+ ungrouped tabs found to group.";
}

void move_tab_to_space(std::uint64_t tab_id, std::uint64_t space_id) {
  BrowserUiHandle handle = window_for_tab_or_target(tab_id);
  if (!handle)
    return;
  std::vector<std::shared_ptr<cef::Browser>> to_close;
  std::vector<BrowserRequest> to_spawn;
  std::optional<std::uint64_t> to_start;
  bool open_newtab = false;
  WindowId window_id = 0;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    window_id = ui.window_id;
    const state::TabMeta* tab = ui.store.tab(tab_id);
    if (tab == nullptr)
      return;
    const state::Space* from = ui.store.space(tab->space_id);
    const state::Space* to = ui.store.space(space_id);
    const bool recreate = contexts_differ(ui, from, to);
    if (!ui.store.move_tab_to_space(tab_id, space_id))
      return;
    sync_space_privacy_for_store(ui.store.spaces);
    // Its page came from the old space's profile; the new space's one takes over.
    if (recreate)
      recreate_tab_browsers_in_space_context(ui, {tab_id}, to_close, to_spawn);
    if (const auto active = ui.store.active_tab_id()) {
      ui.store.wake_tab(*active);
      if (!ui.tab_browsers.contains(*active) && !ui.pending_browser_tabs.contains(*active))
        to_start = active;
    } else {
      open_newtab = !ui.closing;
    }
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  close_engine_browsers(to_close, true);
  for (const auto& request : to_spawn)
    spawn_requested_browser(request);
  if (to_start)
    ensure_tab_browser_spawned(*to_start);
  else if (open_newtab)
    open_url_in_space_in_window(window_id, std::nullopt, newtab::kNewtabUri, false);
}

void move_tab_to_new_window(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_for_tab_or_target(tab_id);
  if (!handle)
    return;
  bool is_private = false;
  std::optional<std::string> start;
  {
    auto lease = handle->take();
    const state::TabMeta* tab = lease->store.tab(tab_id);
    if (tab == nullptr)
      return;
    is_private = lease->is_private;
    if (!newtab::is_newtab_uri(tab->url))
      start = tab->url;
  }
  create_browser_window(is_private, start, false);
  const WindowId moved_to = ACTIVE_WINDOW_ID;
  close_tab(tab_id);
  // Closing the old window's last tab opens a new tab there, whose omnibar takes the keyboard:
  // the window the tab moved to stays in front with the keyboard, as a new window does.
  if (BrowserUiHandle made = ui_for_id(moved_to)) {
    appkit::Ref<appkit::NSWindow> window;
    if (auto lease = made->try_take())
      window = (*lease)->window;
    if (window && window->is_visible()) {
      window->make_key_and_order_front();
      ACTIVE_WINDOW_ID = moved_to;
    }
  }
}

void archive_tab_by_id(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_for_tab_or_target(tab_id);
  if (!handle)
    return;
  std::string space_name, url, title;
  std::uint64_t space_id = 0;
  WindowId window_id = 0;
  {
    auto lease = handle->take();
    const BrowserUi& ui = *lease;
    const state::TabMeta* tab = ui.store.tab(tab_id);
    if (tab == nullptr || tab->pinned || ui.is_private || !persistence::is_trackable_url(tab->url))
      return;
    const state::Space* space = ui.store.space(tab->space_id);
    if (space == nullptr || space->tab_ids.size() <= 1 || space->active_tab_id == tab_id ||
        space->split_tab_id == tab_id)
      return;
    space_name = space->name;
    space_id = tab->space_id;
    url = tab->url;
    title = tab->title;
    window_id = ui.window_id;
  }
  with_archived_tabs([&](persistence::ArchivedTabsStore& store) {
    store.archive(space_id, space_name, url, title);
    report_save(kArchivedTabsStore, store.save());
  });
  close_tab(tab_id);
  refresh_windows_not_in_use();
  show_status_toast(window_id, "Tab moved to Archive");
}

}  // namespace orbitnest::mac
