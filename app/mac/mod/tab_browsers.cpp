#include "app/mac/mod/tab_browsers.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/cef_app/handler/ob_client.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/command_support.h"
#include "app/mac/mod/engine_status.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/space_commands.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_questions.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/peek_overlay_view.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/theme/theme.h"
#include "core/newtab/newtab.h"
#include "core/state/tab_upkeep.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/cef/engine/engine_restart.h"
#include "platform/cef/browser.h"
#include "platform/cef/request_context.h"

namespace orbitnest::mac {

namespace {

constexpr double kMinBrowserSide = 200;

void close_by_force(const std::shared_ptr<cef::Browser>& browser) {
  if (auto host = browser ? browser->get_host() : nullptr)
    host->close_browser(true);
}

// The engine's default context stands for "none" on either side.
bool made_in_context(const cef::BrowserHost& host, std::shared_ptr<cef::RequestContext> expected) {
  std::shared_ptr<cef::RequestContext> actual = host.get_request_context();
  if (!actual)
    actual = cef::RequestContext::get_global_context();
  if (!expected)
    expected = cef::RequestContext::get_global_context();
  return actual == expected;
}

void forget_pending_popups(std::uint64_t tab_id) {
  std::erase_if(PENDING_POPUPS, [&](const auto& entry) { return entry.second == tab_id; });
}

bool same_browser(const std::shared_ptr<cef::Browser>& a, const std::shared_ptr<cef::Browser>& b) {
  return a && b && a->get_identifier() == b->get_identifier();
}

void fit_to_superview(appkit::NSView& view) {
  view.autoresizing_mask = appkit::NSViewWidthSizable | appkit::NSViewHeightSizable;
}

BrowserUiHandle window_of(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser) {
  if (BrowserUiHandle handle = ui_for_tab(tab_id))
    return handle;
  return browser ? ui_for_cef_browser_id(browser->get_identifier()) : nullptr;
}

void on_peek_browser_created(const BrowserUiHandle& handle,
                             const std::shared_ptr<cef::Browser>& browser) {
  bool bound = false;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    ui.pending_browser_tabs.erase(kPeekTabId);
    ui.browsers_by_engine_id[browser->get_identifier()] = browser;
    if (!ui.closing && ui.peek_open) {
      if (auto host = browser->get_host()) {
        if (appkit::NSView* view = host->get_window_handle()) {
          fit_to_superview(*view);
          view->set_frame(ui.peek_overlay->page_area->bounds());
          host->was_resized();
        }
      }
      ui.peek_browser = browser;
      ui.relayout();
      bound = true;
    }
  }
  if (!bound) {
    close_by_force(browser);
    return;
  }
  if (auto host = browser->get_host())
    host->set_focus(true);
}

// Each window still open, its state held while `visit` runs.
template <typename Visit>
void for_each_window_ui(Visit visit) {
  for (const WindowId id : all_window_ids()) {
    if (BrowserUiHandle handle = ui_for_id(id)) {
      auto lease = handle->take();
      visit(*lease);
    }
  }
}

// A new engine runs in place of the one that went away: the pages in sight in each window are
// made again, and every other tab makes its page as it is shown, as after a start. What was asked
// of the old engine and never came is asked again.
void on_engine_started_again() {
  std::vector<std::uint64_t> in_sight;
  for_each_window_ui([&](BrowserUi& ui) {
    if (ui.closing)
      return;
    ui.pending_browser_tabs.clear();
    if (const auto active = ui.store.active_tab_id())
      in_sight.push_back(*active);
    if (const auto partner = ui.split_partner())
      in_sight.push_back(*partner);
  });
  for (const std::uint64_t tab_id : in_sight)
    ensure_tab_browser_spawned(tab_id);
}

// No engine comes back: each window's page area says so, and what to do.
void on_engine_given_up() {
  for_each_window_ui([](BrowserUi& ui) {
    ui.pending_browser_tabs.clear();
    if (!ui.closing && ui.web_container)
      show_engine_failed_notice(*ui.web_container,
                                theme::Palette::for_mode(ui.config.theme_mode).text_secondary);
  });
}

}  // namespace

std::uint32_t page_background_color(config::ThemeMode theme_mode) {
  return theme::resolve_effective_theme(theme_mode) == config::ThemeMode::Light ? 0xFFF6F5F2u
                                                                                : 0xFF121314u;
}

void spawn_cef_browser_for_tab(std::uint64_t tab_id,
                               const std::string& url,
                               config::ThemeMode theme_mode,
                               std::shared_ptr<adblock::AdBlocker> adblocker,
                               appkit::NSView* parent_view,
                               std::shared_ptr<cef::RequestContext> context,
                               double width,
                               double height) {
  cef::WindowInfo window_info;
  window_info.width =
      static_cast<int>(std::max(static_cast<double>(static_cast<int>(width)), kMinBrowserSide));
  window_info.height =
      static_cast<int>(std::max(static_cast<double>(static_cast<int>(height)), kMinBrowserSide));
  window_info.parent_view = parent_view;
  cef::BrowserSettings settings;
  settings.background_color = page_background_color(theme_mode);
  auto client = std::make_shared<cef_app::handler::ObClient>(std::move(adblocker),
                                                             shared_privacy_cfg(), tab_id);
  // Should the engine go away, the pages come back once it runs again.
  cef::set_engine_restarted_handler(on_engine_started_again);
  cef::set_engine_given_up_handler(on_engine_given_up);
  // The answer is not examined: a browser that never arrives leaves its tab waiting for it, or
  // until an engine that went away runs again.
  (void)cef::BrowserHost::create_browser(window_info, client, url, settings, std::move(context));
}

void on_tab_browser_created(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser) {
  if (!browser)
    return;
  forget_pending_popups(tab_id);
  if (tab_id >= kFirstPopupTabId && tab_id != kPeekTabId) {
    on_popup_browser_created(tab_id, browser);
    return;
  }
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle) {
    close_by_force(browser);
    return;
  }
  if (tab_id == kPeekTabId) {
    on_peek_browser_created(handle, browser);
    return;
  }

  std::uint16_t zoom = 100;
  bool muted = false;
  bool focus = false;
  std::optional<std::string> navigation;
  std::optional<BrowserRequest> replacement;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    const std::int32_t engine_id = browser->get_identifier();
    state::TabMeta* tab = ui.store.tab_mut(tab_id);
    const auto host = browser->get_host();
    const bool in_right_context =
        tab == nullptr ||
        (host && made_in_context(*host, request_context_for_tab_space(ui, tab->space_id)));
    const bool already_shown = ui.tab_browsers.contains(tab_id);
    if (!in_right_context || already_shown) {
      // Made before the tab changed context (moved to or from an isolated space, isolation
      // switched): it would browse with the old profile's cookies. Or a second arrival for a tab
      // that already has its page. Either way it goes; a tab left without a page asks again.
      ui.browsers_by_engine_id[engine_id] = browser;
      ui.pending_browser_tabs.erase(tab_id);
      if (!already_shown && !ui.closing && tab != nullptr && !tab->sleeping)
        replacement = request_tab_browser(ui, tab_id, engine_address_for(ui, tab->url));
    } else if (ui.pending_browser_tabs.erase(tab_id);
               ui.closing || tab == nullptr || tab->sleeping) {
      // A tab that went to sleep (or closed) while its browser was being made gets no live page.
      ui.pending_navigations.erase(tab_id);
      // Registered until the close report, so a closing window waits for it.
      ui.browsers_by_engine_id[engine_id] = browser;
    } else {
      ui.browsers_by_engine_id[engine_id] = browser;
      const std::uint16_t site_zoom = ui.config.zoom_for_url(tab->url);
      tab->browser_id = engine_id;
      if (tab->zoom_percent == 100 && site_zoom != 100)
        tab->zoom_percent = site_zoom;
      zoom = tab->zoom_percent;
      muted = tab->muted;
      if (auto host = browser->get_host()) {
        if (appkit::NSView* view = host->get_window_handle())
          fit_to_superview(*view);
      }
      ui.tab_browsers[tab_id] = browser;
      if (auto found = ui.pending_navigations.find(tab_id); found != ui.pending_navigations.end()) {
        navigation = std::move(found->second);
        ui.pending_navigations.erase(found);
      }
      if (ui.web_container)
        hide_engine_notice(*ui.web_container);
      ui.sync_browser_views();
      ui.refresh_all();
      focus = ui.store.active_tab_id() == tab_id && !ui.omnibar_editing;
      handle.reset();
    }
  }
  if (handle) {
    close_by_force(browser);
    if (replacement)
      spawn_requested_browser(*replacement);
    return;
  }
  auto host = browser->get_host();
  if (!host)
    return;
  if (zoom != 100)
    host->set_zoom_level(state::zoom_percent_to_cef_level(zoom));
  if (muted)
    host->set_audio_muted(true);
  if (navigation) {
    if (auto frame = browser->get_main_frame())
      frame->load_url(*navigation);
  }
  if (focus)
    host->set_focus(true);
}

void on_tab_do_close(std::uint64_t, const std::shared_ptr<cef::Browser>& browser) {
  if (!browser)
    return;
  if (auto host = browser->get_host()) {
    if (appkit::NSView* view = host->get_window_handle())
      view->remove_from_superview();
  }
}

void on_tab_before_close(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser) {
  forget_pending_popups(tab_id);
  if (browser)
    drop_tab_questions(tab_id, browser->get_identifier());
  if (tab_id >= kFirstPopupTabId && tab_id != kPeekTabId) {
    on_popup_browser_closed(tab_id);
    return;
  }
  BrowserUiHandle handle = window_of(tab_id, browser);
  if (!handle)
    return;
  const std::int32_t engine_id = browser ? browser->get_identifier() : 0;

  enum class Next { Nothing, FinishWindow, OpenNewTab, SpawnTab, FocusActive };
  Next next = Next::Nothing;
  std::uint64_t next_tab = 0;
  std::optional<std::uint64_t> split_to_start;
  std::optional<agent::AgentHandle> agent;
  std::function<void()> finish_deletions;
  WindowId window_id = 0;
  bool engine_gone = false;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    window_id = ui.window_id;
    if (browser) {
      auto found = ui.browsers_by_engine_id.find(engine_id);
      if (found != ui.browsers_by_engine_id.end() && same_browser(found->second, browser))
        ui.browsers_by_engine_id.erase(found);
    }
    const bool finish_when_empty = ui.closing;

    if (tab_id == kPeekTabId) {
      // A late report of an earlier peek browser leaves the current peek alone.
      if (!browser || !ui.peek_browser || same_browser(ui.peek_browser, browser)) {
        ui.pending_browser_tabs.erase(kPeekTabId);
        ui.peek_browser.reset();
        ui.peek_open = false;
        if (ui.window && ui.peek_overlay) {
          ui.window->remove_child_window(ui.peek_overlay->window.get());
          ui.peek_overlay->window->order_out();
        }
      }
      next = finish_when_empty && ui.browsers_by_engine_id.empty() ? Next::FinishWindow
                                                                   : Next::Nothing;
    } else {
      // Only a report about the tab's current browser changes the tab: a tab woken (or
      // reopened) before its old browser's report arrived keeps its new browser.
      auto current = ui.tab_browsers.find(tab_id);
      const bool is_current =
          current != ui.tab_browsers.end() && (!browser || same_browser(current->second, browser));
      if (!is_current) {
        next = finish_when_empty && ui.browsers_by_engine_id.empty() ? Next::FinishWindow
                                                                     : Next::Nothing;
      } else {
        ui.tab_browsers.erase(current);
        ui.pending_browser_tabs.erase(tab_id);
        ui.pending_navigations.erase(tab_id);
        const bool user_closed = ui.user_closing_tabs.erase(tab_id) > 0;
        state::TabMeta* tab = ui.store.tab_mut(tab_id);
        // While quitting, every page closes and every tab stays for the session.
        const bool keep_tab = ui.closing || APP_IS_QUITTING;
        if (tab != nullptr && !tab->sleeping && !keep_tab && !user_closed && !engine_is_running()) {
          // The engine went away: the tab stays (it shows again once the engine runs again),
          // nothing is saved over the session, and the window says what happened, in its page
          // area until a page is back.
          tab->browser_id.reset();
          tab->loading = false;
          engine_gone = true;
          if (ui.web_container)
            show_engine_notice(*ui.web_container,
                               theme::Palette::for_mode(ui.config.theme_mode).text_secondary);
          ui.refresh_all();
        } else if (tab != nullptr && !tab->sleeping && !keep_tab) {
          if (auto found_agent = ui.tab_agents.find(tab_id); found_agent != ui.tab_agents.end()) {
            agent = std::move(found_agent->second.handle);
            ui.tab_agents.erase(found_agent);
          }
          ui.failed_loads.erase(tab_id);
          ui.shown_documents.erase(tab_id);
          const bool in_active_space = tab->space_id == ui.store.active_space_id;
          const bool space_going = ui.deleting_spaces.contains(tab->space_id);
          const auto following = ui.store.close_tab(tab_id);
          finish_deletions = finish_agreed_space_deletions(ui);
          ui.save_session_snapshot();
          ui.sync_browser_views();
          ui.refresh_all();
          const state::Space* active_space = ui.store.active_space();
          if (space_going) {
            // The space's deletion shows what comes next once its last asked page has closed;
            // until then no other tab of it wakes.
          } else if (!following) {
            const bool active_space_empty =
                active_space == nullptr || active_space->tab_ids.empty();
            next = in_active_space && active_space_empty ? Next::OpenNewTab : Next::FocusActive;
          } else if (ui.tab_browsers.contains(*following)) {
            next = Next::FocusActive;
          } else {
            next = Next::SpawnTab;
            next_tab = *following;
          }
          if (!space_going && active_space && active_space->split_tab_id &&
              !ui.tab_browsers.contains(*active_space->split_tab_id))
            split_to_start = active_space->split_tab_id;
        } else if (ui.closing && ui.browsers_by_engine_id.empty()) {
          next = Next::FinishWindow;
        } else if (!ui.closing) {
          next = Next::FocusActive;
        }
      }
    }
  }

  if (agent)
    agent->stop();
  if (finish_deletions)
    finish_deletions();
  if (engine_gone)
    show_status_toast(window_id, kEngineStoppedMessage);
  if (split_to_start)
    ensure_tab_browser_spawned(*split_to_start);
  switch (next) {
    case Next::Nothing:
      break;
    case Next::FinishWindow:
      finish_window_close(window_id);
      break;
    case Next::OpenNewTab:
      open_url_in_space_in_window(window_id, std::nullopt, newtab::kNewtabUri, false);
      break;
    case Next::SpawnTab:
      ensure_tab_browser_spawned(next_tab);
      break;
    case Next::FocusActive:
      focus_active_browser();
      break;
  }
}

void on_tab_close_refused(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser) {
  if (tab_id >= kFirstPopupTabId) {
    if (tab_id != kPeekTabId)
      on_popup_close_refused(tab_id);
    return;
  }
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    return;
  std::function<void()> finish_deletions;
  bool show_page = false;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    auto current = ui.tab_browsers.find(tab_id);
    if (current == ui.tab_browsers.end() || !same_browser(current->second, browser))
      return;
    // A page that asks while it is left for another address was never asked to close.
    if (ui.user_closing_tabs.erase(tab_id) == 0)
      return;
    const state::TabMeta* tab = ui.store.tab(tab_id);
    if (tab != nullptr && ui.deleting_spaces.erase(tab->space_id) > 0) {
      // Its space stays with it; the page the user chose to keep is what the space shows.
      if (tab->space_id == ui.store.active_space_id && ui.store.activate_tab(tab_id)) {
        reset_for_shown_tab(ui);
        show_page = true;
      }
      ui.save_session_snapshot();
      ui.sync_browser_views();
      ui.refresh_all();
    }
    finish_deletions = finish_agreed_space_deletions(ui);
  }
  if (finish_deletions)
    finish_deletions();
  if (show_page)
    focus_active_browser();
}

}  // namespace orbitnest::mac
