/*
 * Carries out the tab commands of a browser window. A command finds the window's handle, takes a
 * lease on its state, changes the store and copies what it needs into locals. The lease ends with
 * its block, and only then are engine browsers started, loaded, reloaded, focused or closed. Where
 * a command goes on to another one, such as ensure_tab_browser_spawned, that one takes its own
 * lease, so the first must be over by then. A pending set shared with the code that binds arriving
 * browsers keeps a tab from being given two.
 */
#include "app/mac/mod/tab_commands.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/page_events.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_browsers.h"
#include "app/mac/mod/tab_sleep.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/theme/theme.h"
#include "core/adblock/ad_blocker.h"
#include "core/newtab/newtab.h"
#include "core/state/clock.h"
#include "core/state/omnibar_input.h"
#include "platform/appkit/view.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"
#include "platform/cef/request_context.h"

namespace orbitnest::mac {

namespace {

// Everything a browser request needs, read from the window before its state is given back.
struct SpawnRequest {
  std::uint64_t tab_id = 0;
  std::string url;
  config::ThemeMode theme_mode = config::ThemeMode::Dark;
  std::shared_ptr<adblock::AdBlocker> adblocker;
  // Borrowed from the window's web container, not owned. It stays null, with width and height 0,
  // when the window has no container; the 200 x 200 minimum is then left to the spawn call.
  appkit::NSView* parent_view = nullptr;
  std::shared_ptr<cef::RequestContext> context;
  double width = 0;
  double height = 0;
};

void spawn(const SpawnRequest& request) {
  spawn_cef_browser_for_tab(request.tab_id, request.url, request.theme_mode, request.adblocker,
                            request.parent_view, request.context, request.width, request.height);
}

// The address an engine browser loads for a tab's recorded address.
std::string engine_address(const BrowserUi& ui, std::string_view url) {
  // Other addresses pass through unchanged. A new-tab address is turned into a page built from the
  // current theme and search engine, so the same recorded address can give a different page after
  // a settings change.
  if (!newtab::is_newtab_uri(url))
    return std::string(url);
  const auto effective = theme::resolve_effective_theme(ui.config.theme_mode);
  return newtab::newtab_data_uri_with_engine(static_cast<std::uint8_t>(effective),
                                             ui.config.search_engine);
}

// Registers the tab's browser request and fills in what the engine needs; the caller spawns
// after giving the state back.
SpawnRequest request_browser(BrowserUi& ui, std::uint64_t tab_id, std::string url) {
  // From here until the browser arrives, the id in this set makes ensure_tab_browser_spawned
  // return early and load_url_in_tab queue its address instead of asking for a second browser.
  ui.pending_browser_tabs.insert(tab_id);
  // A navigation queued for an earlier request would otherwise be loaded over the address this
  // request carries.
  ui.pending_navigations.erase(tab_id);
  SpawnRequest request;
  request.tab_id = tab_id;
  request.url = std::move(url);
  request.theme_mode = ui.config.theme_mode;
  request.adblocker = ui.adblocker;
  // The tab must already be in the store: its space decides the context, and an id the store
  // doesn't know falls back to the active space's context.
  const state::TabMeta* tab = ui.store.tab(tab_id);
  request.context =
      request_context_for_tab_space(ui, tab ? tab->space_id : ui.store.active_space_id);
  if (ui.web_container) {
    request.parent_view = ui.web_container.get();
    request.width = ui.web_container->bounds().width;
    request.height = ui.web_container->bounds().height;
  }
  return request;
}

// The state is cleared even when there is no window or view to hide. focus_active_browser gives up
// while omnibar_editing is set, so commands that hand the keyboard to a page call this first.
void omnibar_reset(BrowserUi& ui) {
  ui.omnibar_editing = false;
  ui.selected_suggestion.reset();
  if (ui.window && ui.suggestions_view)
    ui.suggestions_view->hide(*ui.window);
}

void hover_reset(BrowserUi& ui) {
  ui.hover_url.clear();
  if (ui.window && ui.hover_status)
    ui.hover_status->hide(*ui.window);
}

void find_reset(BrowserUi& ui) {
  ui.find_match_count = 0;
  ui.find_active_ordinal = 0;
}

// The fallback window need not hold the tab, so callers still have to look the id up in its store
// before using it. Commands that must not touch another window use ui_for_tab alone.
BrowserUiHandle window_for_tab_or_target(std::uint64_t tab_id) {
  if (BrowserUiHandle handle = ui_for_tab(tab_id))
    return handle;
  return ui_rc();
}

// Empty when there is no active space, no split, or the split tab already has a browser. A browser
// that is only pending isn't checked here; ensure_tab_browser_spawned filters that case.
std::optional<std::uint64_t> split_tab_without_browser(const BrowserUi& ui) {
  const state::Space* space = ui.store.active_space();
  if (space == nullptr || !space->split_tab_id || ui.tab_browsers.contains(*space->split_tab_id))
    return std::nullopt;
  return space->split_tab_id;
}

}  // namespace

void open_url_in_space_in_window(WindowId window_id, std::optional<std::uint64_t> space_id,
                                 std::string_view url, bool background) {
  BrowserUiHandle handle = window_id != 0 ? ui_for_id(window_id) : nullptr;
  // The space id may belong to the window that is gone, which is why it is checked again below.
  // For example, window 3 is closed and space 7 was asked for: the target window is used, and if
  // it has no space 7 the tab goes to its active space.
  if (!handle)
    handle = ui_rc();
  if (!handle)
    return;
  SpawnRequest request;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    if (ui.closing)
      return;
    std::string address = engine_address(ui, url);
    // Prints the length of the address, not the address itself, so browsing doesn't end up in the
    // log.
    if (std::getenv("ORBITNEST_DEBUG") != nullptr) {
      fmt::print(stderr, "[orbitnest] open_url_in_new_tab win={} background={} url_len={}\n",
                 ui.window_id, background, address.size());
    }
    std::optional<std::uint64_t> space;
    if (space_id && ui.store.space(*space_id) != nullptr)
      space = space_id;
    const std::uint64_t tab_id = ui.store.create_tab(space, address, !background);
    sync_space_privacy_for_store(ui.store.spaces);
    // Comes after create_tab, because the context is picked from the new tab's space, and after
    // the last use of `address`, which is moved away here.
    request = request_browser(ui, tab_id, std::move(address));
    ui.save_session_snapshot();
    ui.refresh_all();
    ui.sync_browser_views();
  }
  spawn(request);
}

void open_url_in_new_tab(std::string_view url, bool background) {
  WindowId window_id = 0;
  // The lease is a temporary that ends with this statement, so the call below can take the same
  // window's state again.
  if (BrowserUiHandle handle = ui_rc())
    window_id = handle->take()->window_id;
  if (window_id != 0)
    open_url_in_space_in_window(window_id, std::nullopt, url, background);
}

void ensure_tab_browser_spawned(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_for_tab_or_target(tab_id);
  if (!handle)
    return;
  SpawnRequest request;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    state::TabMeta* tab = ui.store.tab_mut(tab_id);
    // Safe to call repeatedly: a tab with a browser or a pending request is left as it is, so
    // callers needn't check first. The null test also guards the uses of `tab` below.
    if (ui.closing || ui.tab_browsers.contains(tab_id) || ui.pending_browser_tabs.contains(tab_id) ||
        tab == nullptr) {
      return;
    }
    std::string address = engine_address(ui, tab->url);
    // Set when the browser is requested, not when it arrives, so the refresh below already shows
    // the tab as awake and loading.
    tab->loading = true;
    tab->sleeping = false;
    tab->last_active_ms = state::now_unix_ms();
    // The space's overrides reach the request path before the tab's first request.
    sync_space_privacy_for_store(ui.store.spaces);
    request = request_browser(ui, tab_id, std::move(address));
    ui.refresh_all();
  }
  spawn(request);
}

void load_url_in_tab(std::uint64_t tab_id, std::string_view url) {
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  bool spawn_needed = false;
  std::string address;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    state::TabMeta* tab = ui.store.tab_mut(tab_id);
    if (ui.closing || tab == nullptr)
      return;
    address = engine_address(ui, url);
    // Without this, a later reload_tab would go back to the old failed address instead of
    // reloading the page asked for now.
    ui.failed_loads.erase(tab_id);
    if (auto found = ui.tab_browsers.find(tab_id); found != ui.tab_browsers.end()) {
      browser = found->second;
    } else {
      show_asked_address(ui, tab_id, address);
      // While a browser is being created only the latest address is kept: asking for A and then B
      // leaves B in the queue. With nothing pending, the spawn after the lease rereads the address
      // from the tab's record, not from the local `address`.
      if (ui.pending_browser_tabs.contains(tab_id))
        ui.pending_navigations[tab_id] = address;
      else
        spawn_needed = true;
      ui.save_session_snapshot();
      ui.refresh_all();
    }
  }
  if (browser) {
    if (auto frame = browser->get_main_frame())
      frame->load_url(address);
  } else if (spawn_needed) {
    ensure_tab_browser_spawned(tab_id);
  }
}

void reload_tab(std::uint64_t tab_id, bool ignore_cache) {
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  std::optional<std::string> failed_url;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    if (auto found = ui.tab_browsers.find(tab_id); found != ui.tab_browsers.end())
      browser = found->second;
    // Copied out, because the entry may be gone once the lease ends.
    if (auto failed = ui.failed_loads.find(tab_id); failed != ui.failed_loads.end())
      failed_url = failed->second.failed_url;
  }
  if (!browser)
    return;
  // The engine's current page is the error page, so a plain reload would only show that again.
  // `ignore_cache` plays no part in this case.
  if (failed_url) {
    if (auto frame = browser->get_main_frame())
      frame->load_url(*failed_url);
  } else if (ignore_cache) {
    browser->reload_ignore_cache();
  } else {
    browser->reload();
  }
}

void activate_tab(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_for_tab_or_target(tab_id);
  if (!handle)
    return;
  bool has_browser = false;
  std::optional<std::uint64_t> split_to_start;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    const state::TabMeta* tab = ui.store.tab(tab_id);
    if (tab == nullptr)
      return;
    // The split-pane tab of its space (active or not) swaps places with that space's active
    // tab, so the space never shows one tab in both panes.
    const state::Space* space = ui.store.space(tab->space_id);
    // swap_split_panes takes no space, so the tab's space is made active first. With active tab 5
    // and split tab 9, activating 9 leaves 9 active and 5 in the split pane. Without an active tab
    // there is nothing to swap, and plain activation is used.
    if (space != nullptr && space->split_tab_id == tab_id && space->active_tab_id) {
      ui.store.switch_space(tab->space_id);
      ui.store.swap_split_panes();
      ui.store.activate_tab(tab_id);
    } else {
      ui.store.activate_tab(tab_id);
    }
    ui.store.wake_tab(tab_id);
    omnibar_reset(ui);
    hover_reset(ui);
    find_reset(ui);
    has_browser = ui.tab_browsers.contains(tab_id);
    // Read after the activation, since that may have changed the active space and with it the
    // split pane that is on show.
    split_to_start = split_tab_without_browser(ui);
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  if (split_to_start)
    ensure_tab_browser_spawned(*split_to_start);
  if (has_browser)
    focus_active_browser();
  else
    ensure_tab_browser_spawned(tab_id);
  // Runs last, when the chosen tab is already active and has a browser or a request for one.
  sleep_idle_tabs_if_needed();
}

void switch_tab_by_index(std::size_t index) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::uint64_t tab_id = 0;
  bool has_browser = false;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    // A position without a tab gives no id, and the command ends before anything is reset or
    // saved.
    const auto switched = ui.store.switch_tab_by_index_in_active_space(index);
    if (!switched)
      return;
    tab_id = *switched;
    ui.store.wake_tab(tab_id);
    omnibar_reset(ui);
    hover_reset(ui);
    find_reset(ui);
    has_browser = ui.tab_browsers.contains(tab_id);
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  if (has_browser)
    focus_active_browser();
  else
    ensure_tab_browser_spawned(tab_id);
}

void close_tab(std::uint64_t tab_id) {
  // A tab no window holds (a stale row, a double click on a closing row) closes nothing and
  // opens nothing.
  BrowserUiHandle handle = ui_for_tab(tab_id);
  // The peek has a browser under its own id but isn't a tab that this command may close.
  if (!handle || tab_id == kPeekTabId)
    return;
  std::shared_ptr<cef::Browser> live_browser;
  bool open_replacement = false;
  std::optional<std::uint64_t> start_tab;
  std::optional<std::uint64_t> split_to_start;
  std::optional<agent::AgentHandle> agent;
  WindowId window_id = 0;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    window_id = ui.window_id;
    if (auto found = ui.tab_browsers.find(tab_id); found != ui.tab_browsers.end()) {
      // A live page is asked to close and may ask the user first (before-unload); the tab leaves
      // the model when the engine reports the browser gone.
      live_browser = found->second;
      // Marked before close_browser is called below, so the mark is in place whenever the engine
      // reports back.
      ui.user_closing_tabs.insert(tab_id);
      // Typing in the omnibar ends now, not with the close report: the tab shown next takes
      // the keyboard only while nobody is editing, and a link under the pointer no longer is.
      omnibar_reset(ui);
      hover_reset(ui);
    } else {
      // A browser still being created is not cancelled. With its tab gone, on_tab_browser_created
      // closes it on arrival.
      ui.pending_browser_tabs.erase(tab_id);
      ui.pending_navigations.erase(tab_id);
      if (auto found_agent = ui.tab_agents.find(tab_id); found_agent != ui.tab_agents.end()) {
        // Moved out so that the agent is stopped after the lease ends, not while the state is
        // held.
        agent = std::move(found_agent->second.handle);
        ui.tab_agents.erase(found_agent);
      }
      const state::TabMeta* tab = ui.store.tab(tab_id);
      if (tab == nullptr)
        return;
      // Read before store.close_tab, which removes the record `tab` points to.
      const bool in_active_space = tab->space_id == ui.store.active_space_id;
      const auto next = ui.store.close_tab(tab_id);
      if (next) {
        if (!ui.tab_browsers.contains(*next))
          start_tab = next;
      } else {
        const state::Space* active_space = ui.store.active_space();
        // Closing the last tab of the active space opens a new-tab page. Closing the last tab of a
        // space in the background doesn't, nor does a close while the window itself is closing.
        open_replacement = !ui.closing && in_active_space &&
                           (active_space == nullptr || active_space->tab_ids.empty());
      }
      split_to_start = split_tab_without_browser(ui);
      omnibar_reset(ui);
      hover_reset(ui);
      ui.save_session_snapshot();
      ui.sync_browser_views();
      ui.refresh_all();
    }
  }
  if (live_browser) {
    // The argument false means the close isn't forced, so the page's before-unload handler can run
    // and the user can still refuse.
    if (auto host = live_browser->get_host())
      host->close_browser(false);
    return;
  }
  if (agent)
    agent->stop();
  // If this is the same tab as `start_tab`, the second call below finds it pending or bound and
  // does nothing.
  if (split_to_start)
    ensure_tab_browser_spawned(*split_to_start);
  if (open_replacement)
    open_url_in_space_in_window(window_id, std::nullopt, newtab::kNewtabUri, false);
  else if (start_tab)
    ensure_tab_browser_spawned(*start_tab);
}

void close_active_tab() {
  // A popup window in front is what the user means, whichever way the command came (key, menu,
  // palette): the browser window's tab behind it stays.
  if (const auto popup = active_key_popup_tab_id()) {
    close_popup_window(*popup, false);
    return;
  }
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::optional<std::uint64_t> active;
  {
    auto lease = handle->take();
    // Only the id leaves the block, because close_tab takes the state itself.
    active = lease->store.active_tab_id();
  }
  if (active)
    close_tab(*active);
}

void reopen_closed_tab() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  SpawnRequest request;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    if (ui.closing || ui.store.closed_tabs.empty())
      return;
    // The list is used as a stack, so calling this again reopens the next older tab.
    state::ClosedTabRecord record = std::move(ui.store.closed_tabs.back());
    ui.store.closed_tabs.pop_back();
    std::string address = engine_address(ui, record.url);
    std::optional<std::uint64_t> space;
    // The window switches to the tab's old space if that still exists. If it was deleted, `space`
    // stays empty and the tab opens in the current active space, keeping its title and pin.
    if (ui.store.space(record.space_id) != nullptr) {
      ui.store.active_space_id = record.space_id;
      space = record.space_id;
    }
    const std::uint64_t tab_id =
        ui.store.create_tab_with_pin(space, address, record.title, record.pinned, true);
    // The reopened tab carries its space's shield and user-agent overrides from its first
    // request on.
    sync_space_privacy_for_store(ui.store.spaces);
    request = request_browser(ui, tab_id, std::move(address));
    omnibar_reset(ui);
    hover_reset(ui);
    ui.save_session_snapshot();
    ui.refresh_all();
    ui.sync_browser_views();
  }
  spawn(request);
}

void focus_active_browser() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  {
    // This can be reached while other code holds the state. Moving the focus is optional, so it is
    // skipped then.
    auto lease = handle->try_take();
    if (!lease)
      return;
    BrowserUi& ui = **lease;
    if (ui.omnibar_editing)
      return;
    const auto active = ui.store.active_tab_id();
    if (!active)
      return;
    if (auto found = ui.tab_browsers.find(*active); found != ui.tab_browsers.end())
      browser = found->second;
  }
  if (browser) {
    if (auto host = browser->get_host())
      host->set_focus(true);
  }
}

void search_selection_in_new_tab(std::string_view text) {
  // A selection of nothing but white space opens no tab.
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty())
    return;
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string url;
  {
    auto lease = handle->take();
    url = state::resolve_omnibar_input_with_config(trimmed, lease->config);
  }
  open_url_in_new_tab(url, false);
}

std::pair<config::ThemeMode, config::SearchEngine> current_theme_and_engine() {
  if (BrowserUiHandle handle = ui_rc()) {
    // The defaults below are also returned when the state is already taken, not only when no
    // window is open.
    if (auto lease = handle->try_take())
      return {(*lease)->config.theme_mode, (*lease)->config.search_engine};
  }
  return {config::ThemeMode::Dark, config::SearchEngine::Google};
}

std::string current_newtab_uri() {
  const auto [mode, engine] = current_theme_and_engine();
  return newtab::newtab_data_uri_with_engine(
      static_cast<std::uint8_t>(theme::resolve_effective_theme(mode)), engine);
}

}  // namespace orbitnest::mac
