/*
 * Carries out tab commands in two stages. The store is read or edited while the window's state is
 * leased; closing tabs, making pages and switching sound wait until that lease has ended. Pin,
 * move and reorder need only the first stage, and save and redraw only when the store reports a
 * change. The commands that close several tabs first collect the ids, then hand them to close_tab
 * one by one, so the list does not shift under the loop.
 */
#include "app/mac/mod/tab_arrangement_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/command_support.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/status_toast_view.h"
#include "core/newtab/newtab.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

namespace {

// A tab's own window: commands sent from another window's menu act where the tab lives.
BrowserUiHandle window_holding(std::uint64_t tab_id) {
  if (BrowserUiHandle handle = ui_for_tab(tab_id))
    return handle;
  return ui_rc();
}

std::optional<std::uint64_t> active_tab_of_target() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return std::nullopt;
  // The lease lasts only for this statement, so the caller can go on to a command that takes the
  // same window's state again.
  return handle->take()->store.active_tab_id();
}

// The unpinned tabs other than `keep` of the active space, in order; none when `keep` is not
// in it.
std::vector<std::uint64_t> unpinned_others(const state::BrowserStore& store, std::uint64_t keep,
                                           bool only_after) {
  // With the order 1, 2, 3, 4, none pinned, and keep 2, the result is 1, 3, 4, or 3, 4 with
  // only_after.
  std::vector<std::uint64_t> ids;
  const state::Space* space = store.active_space();
  if (space == nullptr)
    return ids;
  bool seen = false;
  for (std::uint64_t id : space->tab_ids) {
    if (id == keep) {
      seen = true;
      continue;
    }
    if (only_after && !seen)
      continue;
    const state::TabMeta* tab = store.tab(id);
    if (tab != nullptr && !tab->pinned)
      ids.push_back(id);
  }
  // Without only_after, every unpinned tab of the space has been collected by now. A keep that
  // belongs elsewhere must not get them all closed, so the list is emptied.
  if (!seen)
    ids.clear();
  return ids;
}

}  // namespace

void toggle_pin_tab(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  auto ui = handle->take();
  if (!ui->store.toggle_pin_tab(tab_id))
    return;
  ui->save_session_snapshot();
  ui->refresh_all();
}

void toggle_pin_active_tab() {
  if (auto active = active_tab_of_target())
    toggle_pin_tab(*active);
}

void toggle_mute_tab(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  // Copied out of the window's state, which keeps the browser alive for the engine call made after
  // the lease has ended.
  std::shared_ptr<cef::Browser> browser;
  bool muted = false;
  {
    auto ui = handle->take();
    state::TabMeta* tab = ui->store.tab_mut(tab_id);
    if (tab == nullptr)
      return;
    tab->muted = !tab->muted;
    muted = tab->muted;
    if (auto found = ui->tab_browsers.find(tab_id); found != ui->tab_browsers.end())
      browser = found->second;
    ui->refresh_all();
  }
  // A tab with no live page has only its flag changed.
  if (browser) {
    if (auto host = browser->get_host())
      host->set_audio_muted(muted);
  }
}

void toggle_mute_active_tab() {
  if (auto active = active_tab_of_target())
    toggle_mute_tab(*active);
}

void move_tab_relative(std::uint64_t tab_id, std::int64_t offset) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  auto ui = handle->take();
  if (!ui->store.move_tab_relative(tab_id, offset))
    return;
  ui->save_session_snapshot();
  ui->refresh_all();
}

void reorder_tab(std::uint64_t tab_id, std::size_t drop_index) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  auto ui = handle->take();
  if (!ui->store.move_tab_in_active_space(tab_id, drop_index))
    return;
  ui->save_session_snapshot();
  ui->refresh_all();
}

void duplicate_tab(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  WindowId window_id = 0;
  std::string url;
  {
    auto ui = handle->take();
    const state::TabMeta* tab = ui->store.tab(tab_id);
    if (tab == nullptr)
      return;
    window_id = ui->window_id;
    // Any address that counts as the new-tab page is opened as the plain kNewtabUri, not as the
    // exact address the tab holds.
    url = newtab::is_newtab_uri(tab->url) ? std::string(newtab::kNewtabUri) : tab->url;
  }
  open_url_in_space_in_window(window_id, std::nullopt, url, false);
}

void close_other_tabs_for_id(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  std::vector<std::uint64_t> to_close;
  bool wake_kept = false;
  {
    auto ui = handle->take();
    to_close = unpinned_others(ui->store, tab_id, false);
    // A tab of another space is neither activated nor woken, and the list of tabs to close is
    // empty for it as well.
    if (ui->store.tab(tab_id) != nullptr &&
        ui->store.tab(tab_id)->space_id == ui->store.active_space_id) {
      ui->store.activate_tab(tab_id);
      // A kept tab that slept would leave the page area empty.
      wake_kept = !ui->tab_browsers.contains(tab_id) && !ui->pending_browser_tabs.contains(tab_id);
      ui->store.wake_tab(tab_id);
    }
    // Saved and redrawn with the kept tab already active, before any of the others is asked to
    // close.
    ui->save_session_snapshot();
    ui->sync_browser_views();
    ui->refresh_all();
  }
  // Each page is closed as the user's own close would: a page may ask before it unloads, and
  // its tab leaves when the engine reports it gone.
  for (std::uint64_t id : to_close)
    close_tab(id);
  // A page that is live or already on its way was ruled out above, so this does not ask for a
  // second one.
  if (wake_kept)
    ensure_tab_browser_spawned(tab_id);
}

void close_other_tabs_of_active_tab() {
  if (auto active = active_tab_of_target())
    close_other_tabs_for_id(*active);
}

void close_tabs_below(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  std::vector<std::uint64_t> to_close;
  WindowId window_id = 0;
  {
    auto ui = handle->take();
    window_id = ui->window_id;
    // The tab itself and those before it stay, and so do pinned tabs after it. A tab outside the
    // active space gives an empty list.
    to_close = unpinned_others(ui->store, tab_id, true);
  }
  for (std::uint64_t id : to_close)
    close_tab(id);
  std::optional<std::uint64_t> active;
  {
    // Taken again because close_tab ran without the lease: the window may have started to close,
    // and another tab may be active now.
    auto ui = handle->take();
    if (ui->closing)
      return;
    active = ui->store.active_tab_id();
    ui->save_session_snapshot();
    ui->sync_browser_views();
    ui->refresh_all();
  }
  // The active tab may have no page yet, so one is asked for. With no active tab left, a new-tab
  // page fills the window, found by the id noted earlier.
  if (active)
    ensure_tab_browser_spawned(*active);
  else
    open_url_in_space_in_window(window_id, std::nullopt, newtab::kNewtabUri, false);
}

void clean_duplicate_tabs_active_window() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::vector<std::uint64_t> duplicates;
  WindowId window_id = 0;
  {
    auto ui = handle->take();
    window_id = ui->window_id;
    duplicates = ui->store.find_duplicate_tabs(false);
  }
  // Answered with a toast, so the command gives a visible reply even when there is nothing to
  // close.
  if (duplicates.empty()) {
    show_status_toast(window_id, "No duplicate tabs found");
    return;
  }
  for (std::uint64_t id : duplicates)
    close_tab(id);
  show_status_toast(window_id, fmt::format("Closed {} duplicate tab{}", duplicates.size(),
                                           duplicates.size() == 1 ? "" : "s"));
}

}  // namespace orbitnest::mac
