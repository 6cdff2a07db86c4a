/*
 * Turns the active space's web tabs into a named preset and builds a space from one again. Saving
 * reads the window under a short lease, asks for the name with the lease released, then writes the
 * store and refreshes the windows. Opening copies the preset out of the store, creates its tabs
 * under one lease, and starts the engine browsers after that lease ends. Tabs that were active or
 * split are stored as positions in the preset's list, because tab ids are new each time it is
 * opened.
 */
#include "app/mac/mod/preset_commands.h"

#include <optional>
#include <vector>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/command_support.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/status_toast_view.h"
#include "core/persistence/session_preset_store.h"
#include "core/persistence/url_helpers.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

// Turns a tab id into its place in the saved list: with ids 7, 9 and 12, tab 9 gives 1. An unset
// id, or a tab left out of the list, gives nothing.
std::optional<std::uint64_t> position_of(const std::vector<std::uint64_t>& ids,
                                         std::optional<std::uint64_t> id) {
  if (!id)
    return std::nullopt;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == *id)
      return i;
  return std::nullopt;
}

}  // namespace

void save_current_session_preset() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::vector<std::uint64_t> ids;
  std::vector<persistence::SessionPresetTab> tabs;
  std::string space_name;
  std::optional<std::uint64_t> active_tab, split_tab;
  WindowId window_id = 0;
  {
    // The lease must end before the name dialog, which waits for the user while the window may be
    // needed or even closed.
    auto lease = handle->take();
    const BrowserUi& ui = *lease;
    const state::Space* space = ui.store.active_space();
    if (space == nullptr)
      return;
    for (std::uint64_t tab_id : space->tab_ids) {
      const state::TabMeta* tab = ui.store.tab(tab_id);
      if (tab == nullptr || !persistence::is_trackable_url(tab->url))
        continue;
      // Both lists grow together, so a position in ids is also the position in the preset's tabs.
      ids.push_back(tab_id);
      tabs.push_back({tab->url, tab->title, tab->pinned});
    }
    space_name = space->name;
    active_tab = space->active_tab_id;
    split_tab = space->split_tab_id;
    window_id = ui.window_id;
  }
  if (tabs.empty()) {
    show_status_toast(window_id, "Open a web page before saving a preset");
    return;
  }
  const auto answer = dialogs::show_text_input_dialog(
      "Save Session Preset", "Save tabs and Split View from the current Space for 1-click reopen.",
      space_name, "Preset name...", "Save Preset");
  if (!answer)
    return;
  const std::string name(text::trim(*answer));
  if (name.empty())
    return;
  persistence::SessionPreset preset;
  preset.name = name;
  preset.created_ms = state::now_unix_ms();
  preset.tabs = std::move(tabs);
  preset.active_tab_index = position_of(ids, active_tab);
  preset.split_tab_index = position_of(ids, split_tab);
  // The file is written only when the store accepts the preset.
  with_session_presets([&](persistence::SessionPresetStore& store) {
    if (store.upsert(std::move(preset)))
      report_save(kSessionPresetsStore, store.save());
  });
  // Looked up again by id, since the window may have closed while the dialog was open.
  if (BrowserUiHandle still_open = ui_for_id(window_id))
    still_open->take()->settings_status = "Saved session preset \"" + name + "\".";
  refresh_windows_not_in_use();
  show_status_toast(window_id, "Saved preset \"" + name + "\"");
}

void open_session_preset_by_name(std::string_view name) {
  // Works on a copy, so the store is not held while the window is changed.
  std::optional<persistence::SessionPreset> preset =
      with_session_presets([&](persistence::SessionPresetStore& store) {
        const persistence::SessionPreset* found = store.find(name);
        return found != nullptr ? std::optional(*found) : std::nullopt;
      });
  if (!preset)
    return;
  std::vector<persistence::SessionPresetTab> kept;
  for (const auto& tab : preset->tabs)
    if (persistence::is_trackable_url(tab.url))
      kept.push_back(tab);
  if (kept.empty())
    return;
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::vector<BrowserRequest> to_spawn;
  WindowId window_id = 0;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    if (ui.closing)
      return;
    window_id = ui.window_id;
    // At the limit of spaces the tabs are added to the active space instead of a new one.
    const std::uint64_t space_id = ui.store.spaces.size() < state::kMaxSpaces
                                       ? ui.store.create_space(preset->name)
                                       : ui.store.active_space_id;
    ui.store.switch_space(space_id);
    std::vector<std::uint64_t> ids;
    for (const auto& tab : kept)
      ids.push_back(ui.store.create_tab_with_pin(space_id, tab.url, tab.title, tab.pinned, false));
    // A missing or out-of-range position falls back to the first tab, which exists because an
    // empty list returned earlier.
    const std::size_t active =
        preset->active_tab_index && *preset->active_tab_index < ids.size() ? *preset->active_tab_index
                                                                            : 0;
    ui.store.activate_tab(ids[active]);
    std::optional<std::uint64_t> split;
    // The split pane needs a second tab, so a position equal to the active one is ignored.
    if (preset->split_tab_index && *preset->split_tab_index != active &&
        *preset->split_tab_index < ids.size()) {
      split = ids[*preset->split_tab_index];
      if (state::Space* space = ui.store.space_mut(space_id))
        space->split_tab_id = split;
    }
    sync_space_privacy_for_store(ui.store.spaces);
    // Only the active and split tabs ask for a browser here; the others exist in the store alone.
    to_spawn.push_back(request_tab_browser(ui, ids[active], engine_address_for(ui, kept[active].url)));
    if (split)
      to_spawn.push_back(request_tab_browser(
          ui, *split, engine_address_for(ui, kept[*preset->split_tab_index].url)));
    reset_for_shown_tab(ui);
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  // Browsers are started only once the lease is released.
  for (const auto& request : to_spawn)
    spawn_requested_browser(request);
  show_status_toast(window_id, "Opened preset \"" + preset->name + "\"");
}

std::vector<std::string> session_preset_names() {
  // The names are copied, so the list stays valid after the store changes.
  return with_session_presets([](const persistence::SessionPresetStore& store) {
    std::vector<std::string> names;
    for (const auto& preset : store.entries)
      names.push_back(preset.name);
    return names;
  });
}

// The store is saved and the windows refreshed only when an entry was really removed.
void delete_session_preset_at(std::size_t position) {
  const bool removed = with_session_presets([&](persistence::SessionPresetStore& store) {
    if (!store.remove_at(position))
      return false;
    report_save(kSessionPresetsStore, store.save());
    return true;
  });
  if (removed)
    refresh_windows_not_in_use();
}

}  // namespace orbitnest::mac
