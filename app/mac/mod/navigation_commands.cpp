/*
 * Runs page commands by copying what they need out of the window's state under a lease and calling
 * the browser after that lease has ended. Simple commands go through active_browser, while both
 * reloads use active_page because they also need the address of a failed load. The zoom steps meet
 * in zoom_tab_in, which stores the percent in the tab, the saved settings and the other windows'
 * copies before it reaches the browser. apply_site_zoom_to_tab goes the other way and reads the
 * stored percent back for a page.
 */
#include "app/mac/mod/navigation_commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/pasteboard.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/status_toast_view.h"
#include "core/persistence/url_helpers.h"
#include "core/state/clock.h"
#include "core/state/tab_upkeep.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

namespace {

// A copy of the active tab's state, so it stays usable after the window's lease has ended. The
// browser is null when the tab has no live one.
struct ActivePage {
  std::uint64_t tab_id = 0;
  std::string url;
  bool loading = false;
  std::shared_ptr<cef::Browser> browser;
  // The address whose load failed, while the tab shows the error page in its place.
  std::optional<std::string> failed_url;
};

// Gives no value without a window or an active tab. A tab without a browser is still returned,
// which lets copy_current_url work on it, so other callers must test the browser themselves.
std::optional<ActivePage> active_page() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return std::nullopt;
  auto ui = handle->take();
  const auto active = ui->store.active_tab_id();
  const state::TabMeta* tab = active ? ui->store.tab(*active) : nullptr;
  if (tab == nullptr)
    return std::nullopt;
  ActivePage page{tab->id, tab->url, tab->loading, nullptr};
  if (auto found = ui->tab_browsers.find(tab->id); found != ui->tab_browsers.end())
    page.browser = found->second;
  if (auto failed = ui->failed_loads.find(tab->id); failed != ui->failed_loads.end())
    page.failed_url = failed->second.failed_url;
  return page;
}

// Over an error page, reloading it would show the same error again: the error page says a
// reload tries the address again, so it is that address that loads.
bool retry_failed_load(const ActivePage& page) {
  if (!page.failed_url)
    return false;
  // The browser must not be null here; both reloads test it first. Without a main frame the answer
  // is false, and the caller falls back to an ordinary reload.
  auto frame = page.browser->get_main_frame();
  if (!frame)
    return false;
  frame->load_url(*page.failed_url);
  return true;
}

std::shared_ptr<cef::Browser> active_browser() {
  auto page = active_page();
  return page ? page->browser : nullptr;
}

// Keeps a configured default within 50 to 300 percent: 20 becomes 50 and 500 becomes 300.
std::uint16_t clamped_default_zoom(const config::AppConfig& config) {
  return std::clamp<std::uint16_t>(config.default_zoom_percent, 50, 300);
}

void set_zoom(const std::shared_ptr<cef::Browser>& browser, std::uint16_t percent) {
  if (!browser)
    return;
  if (auto host = browser->get_host())
    host->set_zoom_level(state::zoom_percent_to_cef_level(percent));
}

// Zooms the active tab of the window behind `handle`.
void zoom_tab_in(BrowserUiHandle handle, std::int32_t direction) {
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  std::uint16_t percent = 100;
  std::optional<std::string> remembered_url;
  WindowId window_id = 0;
  {
    // This lease ends with the block, before the other windows' leases are taken and before the
    // browser is called.
    auto ui = handle->take();
    window_id = ui->window_id;
    const auto active = ui->store.active_tab_id();
    state::TabMeta* tab = active ? ui->store.tab_mut(*active) : nullptr;
    if (tab == nullptr)
      return;
    // A reset goes to the configured default, not to 100: with a default of 125, direction 0 gives
    // 125.
    percent = direction == 0 ? clamped_default_zoom(ui->config)
                             : state::step_zoom_percent(tab->zoom_percent, direction);
    tab->zoom_percent = percent;
    // For a private window or an untrackable address the percent stays in the tab alone:
    // remembered_url remains empty, so the loop over the other windows is skipped too.
    if (!ui->is_private && persistence::is_trackable_url(tab->url)) {
      ui->config.set_domain_zoom(tab->url, percent);
      report_save(kSettingsStore, ui->config.save());
      remembered_url = tab->url;
    }
    if (auto found = ui->tab_browsers.find(tab->id); found != ui->tab_browsers.end())
      browser = found->second;
    ui->refresh_all();
  }
  // Every window keeps its own settings copy; each must hold the site's zoom, or the next
  // settings save from another window would drop it.
  if (remembered_url) {
    for (WindowId other : all_window_ids()) {
      // This window's copy was already changed and saved above. The others are only changed in
      // memory.
      if (other == window_id)
        continue;
      if (BrowserUiHandle other_handle = ui_for_id(other))
        other_handle->take()->config.set_domain_zoom(*remembered_url, percent);
    }
  }
  set_zoom(browser, percent);
}

}  // namespace

void go_back() {
  if (auto browser = active_browser())
    browser->go_back();
}

void go_forward() {
  if (auto browser = active_browser())
    browser->go_forward();
}

void reload_or_stop() {
  // A popup window in front takes the command, even before its page exists: the user pressed
  // it looking at the popup, so the tab behind must not reload.
  if (auto popup = active_key_popup_tab_id()) {
    auto browser = popup_browser(*popup);
    if (browser && browser->is_loading())
      browser->stop_load();
    else if (browser)
      browser->reload();
    return;
  }
  // The tab's stored loading flag decides here, while the popup branch asks its browser. Loading
  // is tested first, so a tab that is loading is stopped and does not reach the retry.
  auto page = active_page();
  if (!page || !page->browser)
    return;
  if (page->loading)
    page->browser->stop_load();
  else if (!retry_failed_load(*page))
    page->browser->reload();
}

void reload_ignore_cache() {
  if (auto popup = active_key_popup_tab_id()) {
    if (auto browser = popup_browser(*popup))
      browser->reload_ignore_cache();
    return;
  }
  auto page = active_page();
  if (page && page->browser && !retry_failed_load(*page))
    page->browser->reload_ignore_cache();
}

void zoom_active_tab(std::int32_t direction) {
  zoom_tab_in(ui_rc(), direction);
}

void zoom_active_tab_of(std::uint64_t window_id, std::int32_t direction) {
  zoom_tab_in(ui_for_id(window_id), direction);
}

// Finds the window by the tab, not by which window is active, so a page that finishes in a
// background window gets its zoom as well. Nothing is saved here.
void apply_site_zoom_to_tab(std::uint64_t tab_id) {
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  std::uint16_t percent = 100;
  {
    auto ui = handle->take();
    state::TabMeta* tab = ui->store.tab_mut(tab_id);
    auto found = ui->tab_browsers.find(tab_id);
    if (tab == nullptr || found == ui->tab_browsers.end())
      return;
    // An untrackable address has no site to look up and takes the configured default.
    percent = persistence::is_trackable_url(tab->url) ? ui->config.zoom_for_url(tab->url)
                                                      : clamped_default_zoom(ui->config);
    tab->zoom_percent = percent;
    browser = found->second;
  }
  set_zoom(browser, percent);
}

void copy_current_url() {
  auto page = active_page();
  if (page && persistence::is_trackable_url(page->url))
    copy_text_to_pasteboard(page->url);
}

void view_source_active_tab() {
  if (auto browser = active_browser()) {
    if (auto frame = browser->get_main_frame())
      frame->view_source();
  }
}

void open_devtools_active_tab() {
  if (auto browser = active_browser()) {
    if (auto host = browser->get_host())
      host->show_dev_tools();
  }
}

void set_tab_auto_reload_from_tag(std::int64_t tag) {
  const auto bits = static_cast<std::uint64_t>(tag);
  // Undoes auto_reload_tag: tab 5 with 30 seconds is packed as 5 * 65536 + 30 = 327710; shifting
  // right by 16 gives 5 again, and the low 16 bits give 30.
  const std::uint64_t tab_id = (bits >> 16) & 0xFFFFFFFFull;
  const auto seconds = static_cast<std::uint32_t>(bits & 0xFFFF);
  if (tab_id == 0)
    return;
  BrowserUiHandle handle = ui_for_tab(tab_id);
  // When no window is found for the tab, the active window's store is asked; if it refuses the
  // change, the function ends without a toast.
  if (!handle)
    handle = ui_rc();
  if (!handle)
    return;
  WindowId window_id = 0;
  {
    auto ui = handle->take();
    if (!ui->store.set_tab_auto_reload(tab_id, seconds != 0, seconds, state::now_unix_ms()))
      return;
    window_id = ui->window_id;
    ui->refresh_all();
  }
  show_status_toast(window_id, seconds == 0 ? std::string("Auto-reload disabled")
                                            : "Auto-reload every " +
                                                  state::format_interval_short(seconds));
}

}  // namespace orbitnest::mac
