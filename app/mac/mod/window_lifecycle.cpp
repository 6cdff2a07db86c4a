#include "app/mac/mod/window_lifecycle.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/action_target.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/store_notices.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/worker_pool.h"
#include "app/mac/overlays/find_bar_view.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/overlays/peek_overlay_view.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/overlays/swipe_indicator_view.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/bookmarks_bar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "app/mac/window/delegates.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/split_divider_view.h"
#include "core/adblock/ad_blocker.h"
#include "core/cdp/port.h"
#include "core/newtab/newtab.h"
#include "core/state/clock.h"
#include "core/state/omnibar_input.h"
#include "core/state/session_snapshot.h"
#include "platform/appkit/application.h"
#include "platform/base/text.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/request_context.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

constexpr double kCascadeStep = 28;
constexpr double kCascadeMinY = 40;

// The origin of a new window: down and to the right of the target window.
std::optional<NSPoint> cascade_origin() {
  BrowserUiHandle target = ui_rc();
  if (!target)
    return std::nullopt;
  auto lease = target->try_take();
  if (!lease || !(*lease)->window)
    return std::nullopt;
  const NSRect frame = (*lease)->window->frame();
  return NSPoint{frame.x + kCascadeStep, std::max(frame.y - kCascadeStep, kCascadeMinY)};
}

// The store a new window starts with, and the page its first tab shows when it has no restored
// active tab. Only the first window of a run restores the session and follows the start-up
// choice; every other window starts with the new-tab page.
std::pair<state::BrowserStore, std::string> initial_store(const config::AppConfig& config,
                                                         bool is_private, bool first_window) {
  if (!is_private && first_window &&
      config.startup_behavior == config::StartupBehavior::RestoreSession) {
    flush_session_saves();
    if (auto snapshot = state::SessionSnapshot::load()) {
      auto store = state::BrowserStore::from_session_snapshot(std::move(*snapshot));
      adopt_id_named_space_profiles(store);
      return {std::move(store), std::string(newtab::kNewtabUri)};
    }
  }
  state::BrowserStore store;
  store.sidebar_open = config.sidebar_position != config::SidebarPosition::Top;
  std::string start_page(newtab::kNewtabUri);
  if (!is_private && first_window && config.startup_behavior == config::StartupBehavior::Homepage &&
      !text::trim(config.homepage_url).empty()) {
    start_page =
        state::resolve_omnibar_input_with_config(text::trim(config.homepage_url), config);
  }
  return {std::move(store), std::move(start_page)};
}

// Builds every view of the window into `ui`, in the order the window stacks them.
void build_views(BrowserUi& ui, const theme::Palette& palette) {
  const WindowId id = ui.window_id;
  ui.window_delegate = ObWindowDelegate::create(id);
  ui.window->set_delegate(ui.window_delegate);
  ui.action_target = ObActionTarget::create(id);
  ui.omnibar_delegate = ObOmniBarDelegate::create(id);
  ui.find_field_delegate = ObFindFieldDelegate::create(id);
  ui.library_filter_delegate = ObLibraryFilterDelegate::create(id);
  ui.command_palette_delegate = ObCommandPaletteDelegate::create(id);
  ui.command_palette_window_delegate = ObCommandPaletteWindowDelegate::create(id);
  ui.settings_window_delegate = ObSettingsWindowDelegate::create(id);

  ui.root_view = window::ObFlippedView::create({0, 0, 1380, 860});
  theme::style_layer(*ui.root_view, theme::Fill{palette.bg_window}, std::nullopt, 0);
  ui.top_tab_bar = std::make_unique<top_tab_bar::TopTabBarView>(ui.action_target, palette);
  ui.sidebar = std::make_unique<sidebar::SidebarView>(ui.action_target, ui.library_filter_delegate,
                                                      palette);
  ui.toolbar =
      std::make_unique<toolbar::ToolbarView>(ui.action_target, ui.omnibar_delegate, palette);
  ui.bookmarks_bar = std::make_unique<toolbar::BookmarksBarView>(palette);
  ui.web_container = window::make_web_container({240, 50, 1140, 810}, palette);
  ui.split_divider = window::ObSplitDividerView::create(
      {0, 0, 6, 600}, palette.border, palette.accent_border, ui.action_target,
      Selector("splitRatioChangedAction:"));
  ui.split_divider->set_hidden(true);
  ui.web_container->add_subview(ui.split_divider);
  ui.agent_drawer = std::make_unique<agent_drawer::AgentDrawerView>(ui.action_target, palette);
  ui.find_bar = std::make_unique<overlays::FindBarView>(ui.action_target, ui.find_field_delegate,
                                                        palette);
  ui.peek_overlay = std::make_unique<overlays::PeekOverlayView>(ui.action_target, palette);
  ui.swipe_indicator = std::make_unique<overlays::SwipeIndicatorView>(palette);
  ui.hover_status = std::make_unique<overlays::HoverStatusBarView>(palette);
  ui.toast = std::make_unique<overlays::StatusToastView>(palette);
  ui.suggestions_view = std::make_unique<overlays::OmnibarSuggestionsView>(palette);
  ui.command_palette = std::make_unique<command_palette::CommandPaletteView>(
      ui.action_target, ui.command_palette_delegate, ui.command_palette_window_delegate, palette);
  ui.settings_view = std::make_unique<settings_panel::BrowserSettingsView>(
      ui.action_target, ui.settings_window_delegate, palette);

  ui.root_view->add_subview(ui.top_tab_bar->root);
  ui.root_view->add_subview(ui.sidebar->root);
  ui.root_view->add_subview(ui.toolbar->root);
  ui.root_view->add_subview(ui.bookmarks_bar->root);
  ui.root_view->add_subview(ui.web_container);
  ui.root_view->add_subview(ui.agent_drawer->root);
  ui.window->set_content_view(ui.root_view);
}

// Every floating panel of the window, for hiding them together.
std::vector<NSWindow*> child_panels(const BrowserUi& ui) {
  return {ui.find_bar->window.get(),        ui.peek_overlay->window.get(),
          ui.swipe_indicator->window.get(), ui.hover_status->window.get(),
          ui.toast->window.get(),           ui.suggestions_view->window.get(),
          ui.command_palette->window.get()};
}

void quit_when_nothing_is_left() {
  if (no_windows_open())
    cef::quit_message_loop();
}

}  // namespace

void create_browser_window(bool is_private, std::optional<std::string> url, bool restore_session) {
  if (!is_main_thread())
    return;

  std::shared_ptr<adblock::AdBlocker> adblocker = SHARED_ADBLOCKER;
  if (!adblocker)
    adblocker = std::make_shared<adblock::AdBlocker>();
  config::AppConfig config = config::AppConfig::load();
  adblocker->set_whitelisted_domains(config.adblock_whitelist);
  persistence::HistoryStore history = persistence::HistoryStore::load();
  persistence::BookmarkStore bookmarks = persistence::BookmarkStore::load();
  workflows::WorkflowStore workflows = workflows::WorkflowStore::load();
  const theme::Palette& palette = theme::Palette::for_mode(config.theme_mode);

  const std::optional<NSPoint> cascade = restore_session ? std::nullopt : cascade_origin();
  const WindowId window_id = NEXT_WINDOW_ID++;

  auto handle = std::make_shared<BrowserUiCell>();
  std::optional<std::uint64_t> active_tab;
  std::string start_page;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    ui.window_id = window_id;
    ui.is_private = is_private;
    ui.window = window::create_main_window(config.theme_mode);
    if (cascade)
      ui.window->set_frame_origin(*cascade);
    build_views(ui, palette);
    if (is_private)
      ui.private_request_context = cef::RequestContext::create_context({});

    auto [store, page] = initial_store(config, is_private, restore_session);
    start_page = std::move(page);
    store.ai_enabled = config.ai_enabled;
    if (!config.ai_enabled)
      store.agent_drawer_open = false;
    sync_space_privacy_for_store(store.spaces);

    ui.store = std::move(store);
    ui.config = std::move(config);
    ui.history = std::move(history);
    ui.bookmarks = std::move(bookmarks);
    ui.workflows = std::move(workflows);
    ui.adblocker = std::move(adblocker);
    ui.cdp_port = cdp::configured_cdp_port();
    ui.selected_provider = ui.config.active_provider;
    ui.last_monitor_poll_ms = state::now_unix_ms();
    ui.last_idle_sweep_ms = ui.last_monitor_poll_ms;
  }
  insert_window(window_id, handle);
  ACTIVE_WINDOW_ID = window_id;

  Ref<NSWindow> window;
  config::AppConfig config_copy;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    ui.relayout();
    ui.refresh_all();
    active_tab = ui.store.active_tab_id();
    config_copy = ui.config;
    window = ui.window;
  }
  window->make_key_and_order_front();
  NSApplication::shared().activate();

  if (url) {
    open_url_in_space_in_window(window_id, std::nullopt,
                                state::resolve_omnibar_input_with_config(*url, config_copy), false);
  } else if (active_tab) {
    ensure_tab_browser_spawned(*active_tab);
  } else {
    open_url_in_space_in_window(window_id, std::nullopt, start_page, false);
  }

  std::vector<std::string> pending = std::exchange(PENDING_OPEN_URLS, {});
  for (const std::string& pending_url : pending) {
    open_url_in_space_in_window(
        window_id, std::nullopt, state::resolve_omnibar_input_with_config(pending_url, config_copy),
        false);
  }
  // A store found damaged on the way here (or before any window) is told of in this window.
  watch_store_file_notices();
}

void close_window_by_id(WindowId window_id) {
  if (window_id == 0)
    return;
  BrowserUiHandle handle = ui_for_id(window_id);
  if (!handle)
    return;
  const bool quitting = APP_IS_QUITTING;
  const bool others_usable = other_usable_window_exists(window_id);

  std::vector<std::shared_ptr<cef::Browser>> browsers;
  std::vector<agent::AgentHandle> agents;
  {
    auto lease = handle->try_take();
    if (!lease)
      return;
    BrowserUi& ui = **lease;
    if (ui.closing)
      return;
    ui.closing = true;
    ui.peek_open = false;

    if (ui.window) {
      for (NSWindow* panel : child_panels(ui)) {
        ui.window->remove_child_window(panel);
        panel->order_out();
      }
    }
    if (ui.settings_view)
      ui.settings_view->window->order_out();

    // While quitting, the session was saved once for the active window; a save per window here
    // would let whichever window closes last overwrite it. History and bookmarks were saved at
    // each change; a save of this window's copy could undo changes other windows made since.
    if (!ui.is_private && !quitting && !others_usable) {
      ui.save_session_snapshot();
      flush_session_saves();
    }

    for (const auto& [engine_id, browser] : ui.browsers_by_engine_id)
      browsers.push_back(browser);
    for (auto& [tab_id, agent] : ui.tab_agents) {
      if (agent.handle)
        agents.push_back(std::move(*std::exchange(agent.handle, std::nullopt)));
    }
  }

  for (const agent::AgentHandle& agent : agents)
    agent.stop();
  agents.clear();
  // A popup window lives on its opener window's page; it does not outlast the window.
  close_popups_for_opener(window_id);

  if (browsers.empty()) {
    finish_window_close(window_id);
    return;
  }
  for (const auto& browser : browsers) {
    if (auto host = browser->get_host())
      host->close_browser(true);
  }
}

void finish_window_close(WindowId window_id) {
  BrowserUiHandle handle = ui_for_id(window_id);
  if (!handle)
    return;
  if (auto lease = handle->try_take()) {
    if ((*lease)->window)
      (*lease)->window->order_out();
  }
  remove_window(window_id);
  const std::vector<WindowId> remaining = all_window_ids();
  if (remaining.empty()) {
    ACTIVE_WINDOW_ID = 0;
    quit_when_nothing_is_left();
    return;
  }
  ACTIVE_WINDOW_ID = remaining.front();
  if (BrowserUiHandle next = ui_for_id(ACTIVE_WINDOW_ID)) {
    if (auto lease = next->try_take(); lease && (*lease)->window)
      (*lease)->window->make_key_and_order_front();
  }
}

void begin_shutdown() {
  APP_IS_QUITTING = true;
  // Fetches still running give up now, while the windows close, not at the process end.
  cancel_every_worker_pool();
  if (BrowserUiHandle target = ui_rc()) {
    if (auto lease = target->try_take())
      (*lease)->save_session_snapshot();
  }
  flush_session_saves();
  close_popups_for_opener(std::nullopt);
  for (const WindowId window_id : all_window_ids())
    close_window_by_id(window_id);
  quit_when_nothing_is_left();
}

}  // namespace orbitnest::mac
