/*
 * Keeps the find bar, the engine's search and the match counter of a window in step. The commands
 * change the state under a lease, copy out the browser and views they need, and move the focus or
 * call the engine only after the lease has ended. The engine's answers come back separately
 * through on_tab_find_result, which fills in the counter.
 */
#include "app/mac/mod/find_commands.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_id.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/find_bar_view.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/theme/theme.h"
#include "platform/appkit/appkit.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

// Null when no tab is active or the active one has no browser yet. The shared pointer lets callers
// use the browser after they give the window back.
std::shared_ptr<cef::Browser> active_live_browser(const BrowserUi& ui) {
  const auto active = ui.store.active_tab_id();
  if (!active)
    return nullptr;
  auto found = ui.tab_browsers.find(*active);
  return found == ui.tab_browsers.end() ? nullptr : found->second;
}

void refresh_find_bar(BrowserUi& ui) {
  if (ui.find_bar) {
    ui.find_bar->refresh(theme::Palette::for_mode(ui.config.theme_mode), ui.find_active_ordinal,
                         ui.find_match_count, !ui.find_query.empty());
  }
}

}  // namespace

void open_find_bar() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  Ref<NSWindow> bar_window;
  Ref<NSTextField> field;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    ui.omnibar_editing = false;
    if (ui.window && ui.suggestions_view)
      ui.suggestions_view->hide(*ui.window);
    ui.find_bar_open = true;
    ui.relayout();
    ui.refresh_all();
    if (ui.find_bar) {
      bar_window = ui.find_bar->window;
      field = ui.find_bar->field;
    }
  }
  if (bar_window && field) {
    bar_window->make_key_and_order_front();
    bar_window->make_first_responder(field.get());
    field->select_text();
  }
  // Must follow the end of the lease above, or try_take would fail and the search would be
  // dropped. It also runs with an empty query, which zeroes the counter and clears old highlights.
  run_find_in_page(true, false);
}

void run_find_in_page(bool forward, bool find_next) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string query;
  std::shared_ptr<cef::Browser> browser;
  bool visible = false;
  {
    // A search asked for while the window is being changed is dropped rather than throwing.
    auto lease = handle->try_take();
    if (!lease)
      return;
    BrowserUi& ui = **lease;
    // Has to come before `visible` is read below, so that the search that reopens the bar also
    // reaches the engine.
    if (!ui.find_bar_open && find_next && !ui.find_query.empty()) {
      ui.find_bar_open = true;
      ui.relayout();
    }
    if (text::trim(ui.find_query).empty()) {
      ui.find_match_count = 0;
      ui.find_active_ordinal = 0;
      if (ui.find_bar)
        ui.find_bar->refresh(theme::Palette::for_mode(ui.config.theme_mode), 0, 0, false);
    }
    query = ui.find_query;
    browser = active_live_browser(ui);
    visible = ui.find_bar_open;
  }
  if (!browser || !visible)
    return;
  auto host = browser->get_host();
  if (!host)
    return;
  // The third argument of find is match case, so the search ignores case. Passing true to
  // stop_finding clears the selection along with the search.
  if (!query.empty())
    host->find(query, forward, false, find_next);
  else
    host->stop_finding(true);
}

void close_find_bar() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  Ref<NSWindow> window;
  std::shared_ptr<cef::Browser> browser;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    ui.find_bar_open = false;
    ui.find_match_count = 0;
    ui.find_active_ordinal = 0;
    ui.relayout();
    ui.refresh_all();
    browser = active_live_browser(ui);
    window = ui.window;
  }
  // Opening the bar made its own window key, so the browser window takes that back before the page
  // gets the focus.
  if (window)
    window->make_key_and_order_front();
  if (browser) {
    if (auto host = browser->get_host())
      host->stop_finding(true);
  }
  focus_active_browser();
}

void on_tab_find_result(std::uint64_t tab_id, std::int64_t match_count,
                        std::int64_t active_ordinal) {
  // Ids from kFirstPopupTabId upwards are ignored, except the peek's.
  if (tab_id >= kFirstPopupTabId && tab_id != kPeekTabId)
    return;
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    return;
  // A result that arrives while the window is leased is dropped, and the counter keeps its last
  // values.
  auto lease = handle->try_take();
  if (!lease)
    return;
  BrowserUi& ui = **lease;
  // With no active tab the comparison is unequal too, so the result is ignored.
  if (ui.store.active_tab_id() != tab_id)
    return;
  // Clamped before the cast: -1 becomes 0, where a bare cast would wrap to 18446744073709551615.
  ui.find_match_count = static_cast<std::uint64_t>(std::max<std::int64_t>(match_count, 0));
  ui.find_active_ordinal = static_cast<std::uint64_t>(std::max<std::int64_t>(active_ordinal, 0));
  refresh_find_bar(ui);
}

}  // namespace orbitnest::mac
