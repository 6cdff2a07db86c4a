/*
 * Runs the split view and the peek overlay: it toggles, swaps and resizes the two panes, and shows
 * a link in a peek page that can move on to a tab or a pane. A command changes the store under the
 * window's lease, then saves the session and syncs the views as needed. Starting or closing engine
 * browsers, moving focus and calling other commands wait until the lease is released, with what
 * they need carried out of the block in locals. The peek has no tab in the store and goes by
 * kPeekTabId instead.
 */
#include "app/mac/mod/split_and_peek.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/command_support.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_browsers.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_id.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/peek_overlay_view.h"
#include "app/mac/window/split_divider_view.h"
#include "core/newtab/newtab.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

constexpr double kMinimumRatioWidth = 400;
constexpr double kMinimumRatio = 0.25;
constexpr double kMaximumRatio = 0.75;

// Prefers the window that holds the tab, so a command can act outside the active window. The
// result is still null when there is no target window either.
BrowserUiHandle window_for_tab_or_target(std::uint64_t tab_id) {
  if (BrowserUiHandle handle = ui_for_tab(tab_id))
    return handle;
  return ui_rc();
}

std::optional<std::uint64_t> split_tab_without_browser(const BrowserUi& ui) {
  const state::Space* space = ui.store.active_space();
  // A pending tab already has a browser on its way, so it must not be asked for a second time.
  if (space == nullptr || !space->split_tab_id || ui.tab_browsers.contains(*space->split_tab_id) ||
      ui.pending_browser_tabs.contains(*space->split_tab_id))
    return std::nullopt;
  return space->split_tab_id;
}

}  // namespace

void toggle_split_view() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::optional<std::uint64_t> to_start;
  std::optional<std::uint64_t> primary_for_new_pane;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    const auto result = ui.store.toggle_split_view();
    // The store could not toggle, so a new-tab page becomes the second pane. With no active tab
    // either, nothing happens.
    if (!result) {
      primary_for_new_pane = ui.store.active_tab_id();
    } else {
      to_start = split_tab_without_browser(ui);
      ui.save_session_snapshot();
      ui.sync_browser_views();
      ui.refresh_all();
    }
  }
  // Takes the lease itself, so it can only run after the block above has released it.
  if (primary_for_new_pane)
    open_url_in_split_view(*primary_for_new_pane, newtab::kNewtabUri);
  if (to_start)
    ensure_tab_browser_spawned(*to_start);
}

void swap_split_panes() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    // A refused swap leaves the session, the views and the focus alone.
    if (!ui.store.swap_split_panes())
      return;
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  focus_active_browser();
}

void open_tab_in_split(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_for_tab_or_target(tab_id);
  if (!handle)
    return;
  bool toggle_instead = false;
  std::optional<std::uint64_t> to_start;
  WindowId window_id = 0;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    window_id = ui.window_id;
    // A tab cannot be split with itself, so asking for the active one toggles the split instead.
    if (ui.store.active_tab_id() == tab_id) {
      toggle_instead = true;
    } else {
      if (!ui.store.open_split_view(tab_id))
        return;
      if (!ui.tab_browsers.contains(tab_id) && !ui.pending_browser_tabs.contains(tab_id))
        to_start = tab_id;
      ui.save_session_snapshot();
      ui.sync_browser_views();
      ui.refresh_all();
    }
  }
  if (toggle_instead) {
    // The toggle acts on the window that holds the tab.
    ACTIVE_WINDOW_ID = window_id;
    toggle_split_view();
  }
  if (to_start)
    ensure_tab_browser_spawned(*to_start);
}

void open_url_in_split_view(std::uint64_t primary_tab_id, std::string_view url) {
  BrowserUiHandle handle = window_for_tab_or_target(primary_tab_id);
  if (!handle)
    return;
  BrowserRequest request;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    if (ui.closing)
      return;
    std::string address = engine_address_for(ui, url);
    std::uint64_t space_id = ui.store.active_space_id;
    // When the primary tab is unknown, the new tab goes into the active space beside whatever is
    // active there. Otherwise the primary is activated first, so that it is the active tab when
    // the split opens.
    if (const state::TabMeta* primary = ui.store.tab(primary_tab_id)) {
      ui.store.activate_tab(primary_tab_id);
      space_id = primary->space_id;
    }
    const std::uint64_t tab_id = ui.store.create_tab(space_id, address, false);
    // Has to follow `create_tab`, since overrides are written for the tabs a space lists, and
    // precede the browser's start, so that its first load already runs under them.
    sync_space_privacy_for_store(ui.store.spaces);
    ui.store.open_split_view(tab_id);
    // Gives `address` away, so this must stay its last use.
    request = request_tab_browser(ui, tab_id, std::move(address));
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  spawn_requested_browser(request);
}

void update_split_ratio(double delta, SplitRatioReport report) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto lease = handle->take();
  BrowserUi& ui = *lease;
  if (report == SplitRatioReport::DragEnded) {
    // The drag's moves only re-framed the pages: its end is saved once.
    ui.save_session_snapshot();
    return;
  }
  double ratio = state::kDefaultSplitRatio;
  if (report == SplitRatioReport::Move) {
    // The floor avoids a division by zero when the container is missing and limits the jumps in a
    // narrow one: a width of 200 counts as 400.
    const double width =
        std::max(ui.web_container ? ui.web_container->bounds().width : 0.0, kMinimumRatioWidth);
    const state::Space* space = ui.store.active_space();
    const double base = space != nullptr ? space->split_ratio : state::kDefaultSplitRatio;
    // The base already includes the earlier moves, so `delta` must be the step since the last
    // report, not the whole drag. From 0.5 in a width of 800, a step of 80 gives 0.6; a step of
    // 400 would give 1.0 and is held at 0.75.
    ratio = std::clamp(base + delta / width, kMinimumRatio, kMaximumRatio);
  }
  ui.store.set_split_ratio(ratio);
  // Moves wait for the drag's end to be saved; a reset is saved at once.
  if (report == SplitRatioReport::Reset)
    ui.save_session_snapshot();
  ui.sync_browser_views();
}

void split_ratio_changed(NSObject* sender) {
  auto* divider = dynamic_cast<window::ObSplitDividerView*>(sender);
  if (divider == nullptr)
    return;
  // The reset flag wins over a drag in progress. A report with neither means the drag is over.
  if (divider->reset)
    update_split_ratio(0, SplitRatioReport::Reset);
  else if (divider->dragging())
    update_split_ratio(divider->delta, SplitRatioReport::Move);
  else
    update_split_ratio(0, SplitRatioReport::DragEnded);
}

void open_link_in_peek(std::string_view url) {
  const std::string address(text::trim(url));
  // Only web pages open in the peek; other schemes, such as "file:" or "javascript:", are dropped.
  if (!address.starts_with("http://") && !address.starts_with("https://"))
    return;
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  BrowserRequest request;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    if (ui.closing)
      return;
    ui.peek_open = true;
    ui.peek_url = address;
    // An open peek is reused: it loads the new address and no second browser is requested.
    if (ui.peek_browser) {
      if (auto frame = ui.peek_browser->get_main_frame())
        frame->load_url(address);
      ui.relayout();
      return;
    }
    ui.pending_browser_tabs.insert(kPeekTabId);
    // Comes before the page area's bounds are read below, so the request gets its size as laid out
    // with the peek open.
    ui.relayout();
    request.tab_id = kPeekTabId;
    request.url = address;
    request.theme_mode = ui.config.theme_mode;
    request.adblocker = ui.adblocker;
    request.context = context_for_space_browsers(ui, ui.store.active_space_id);
    // The peek loads with its space's shield and user-agent overrides, as the space's tabs do.
    if (const state::Space* space = ui.store.active_space())
      apply_space_privacy_to_tab(*space, kPeekTabId);
    // Without an overlay the request goes out with no parent view or size set here.
    if (ui.peek_overlay && ui.peek_overlay->page_area) {
      request.parent_view = ui.peek_overlay->page_area.get();
      request.width = ui.peek_overlay->page_area->bounds().width;
      request.height = ui.peek_overlay->page_area->bounds().height;
    }
  }
  spawn_requested_browser(request);
}

void close_peek_overlay() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    ui.peek_open = false;
    ui.peek_url.clear();
    ui.pending_browser_tabs.erase(kPeekTabId);
    if (ui.peek_overlay && ui.peek_overlay->window && ui.window) {
      // AppKit moves and orders a child window with its parent, so the overlay is detached before
      // it is hidden.
      ui.window->remove_child_window(ui.peek_overlay->window.get());
      ui.peek_overlay->window->order_out(nullptr);
    }
    // Emptied while the lease is held, so the next peek starts a new browser rather than loading
    // into the one being closed.
    browser = std::exchange(ui.peek_browser, nullptr);
  }
  if (browser)
    close_engine_browsers({browser}, true);
  focus_active_browser();
}

void peek_open_in_new_tab() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string url;
  {
    auto lease = handle->take();
    if (!lease->peek_open || text::trim(lease->peek_url).empty())
      return;
    // Copied because `close_peek_overlay` clears the stored address.
    url = lease->peek_url;
  }
  close_peek_overlay();
  open_url_in_new_tab(url, false);
}

void peek_open_in_split() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string url;
  std::optional<std::uint64_t> active;
  {
    auto lease = handle->take();
    active = lease->store.active_tab_id();
    // With no active tab there is nothing to split with, so the peek stays open.
    if (!lease->peek_open || text::trim(lease->peek_url).empty() || !active)
      return;
    url = lease->peek_url;
  }
  // The peek closes first and moves focus to the active browser; the split then opens from the
  // saved id and address.
  close_peek_overlay();
  open_url_in_split_view(*active, url);
}

}  // namespace orbitnest::mac
