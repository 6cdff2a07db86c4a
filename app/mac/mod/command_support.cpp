#include "app/mac/mod/command_support.h"

#include <filesystem>

#include <fmt/format.h>

#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "app/mac/mod/tab_browsers.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/theme/theme.h"
#include "core/newtab/newtab.h"
#include "platform/appkit/view.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

void reset_for_shown_tab(BrowserUi& ui) {
  ui.omnibar_editing = false;
  ui.selected_suggestion.reset();
  if (ui.window && ui.suggestions_view)
    ui.suggestions_view->hide(*ui.window);
  ui.hover_url.clear();
  if (ui.window && ui.hover_status)
    ui.hover_status->hide(*ui.window);
  ui.find_match_count = 0;
  ui.find_active_ordinal = 0;
}

std::string newtab_page_for(const BrowserUi& ui) {
  const auto effective = theme::resolve_effective_theme(ui.config.theme_mode);
  return newtab::newtab_data_uri_with_engine(static_cast<std::uint8_t>(effective),
                                             ui.config.search_engine);
}

std::string engine_address_for(const BrowserUi& ui, std::string_view url) {
  if (newtab::is_newtab_uri(url))
    return newtab_page_for(ui);
  return std::string(url);
}

std::shared_ptr<cef::RequestContext> context_for_space_browsers(BrowserUi& ui,
                                                                std::uint64_t space_id) {
  return request_context_for_tab_space(ui, space_id);
}

BrowserRequest request_tab_browser(BrowserUi& ui, std::uint64_t tab_id, std::string url) {
  ui.pending_browser_tabs.insert(tab_id);
  ui.pending_navigations.erase(tab_id);
  BrowserRequest request;
  request.tab_id = tab_id;
  request.url = std::move(url);
  request.theme_mode = ui.config.theme_mode;
  request.adblocker = ui.adblocker;
  const state::TabMeta* tab = ui.store.tab(tab_id);
  request.context =
      context_for_space_browsers(ui, tab != nullptr ? tab->space_id : ui.store.active_space_id);
  if (ui.web_container) {
    request.parent_view = ui.web_container.get();
    request.width = ui.web_container->bounds().width;
    request.height = ui.web_container->bounds().height;
  }
  return request;
}

void spawn_requested_browser(const BrowserRequest& request) {
  spawn_cef_browser_for_tab(request.tab_id, request.url, request.theme_mode, request.adblocker,
                            request.parent_view, request.context, request.width, request.height);
}

void discard_space_storage_of(BrowserUi& ui, std::uint64_t space_id) {
  if (ui.is_private)
    return;
  // Each isolated space has a profile of its own (its storage key), never shared with a space
  // of the same id in another window.
  if (state::Space* space = ui.store.space_mut(space_id))
    discard_space_storage(*space);
}

void recreate_tab_browsers_in_space_context(BrowserUi& ui, const std::vector<std::uint64_t>& tab_ids,
                                            std::vector<std::shared_ptr<cef::Browser>>& to_close,
                                            std::vector<BrowserRequest>& to_spawn) {
  const state::Space* active = ui.store.active_space();
  for (std::uint64_t tab_id : tab_ids) {
    const state::TabMeta* tab = ui.store.tab(tab_id);
    if (tab == nullptr)
      continue;
    bool had_browser = ui.pending_browser_tabs.erase(tab_id) > 0;
    if (auto found = ui.tab_browsers.find(tab_id); found != ui.tab_browsers.end()) {
      to_close.push_back(found->second);
      ui.tab_browsers.erase(found);
      had_browser = true;
    }
    if (!had_browser)
      continue;
    const bool shown = active != nullptr && tab->space_id == active->id &&
                       (active->active_tab_id == tab_id || active->split_tab_id == tab_id);
    if (shown) {
      if (state::TabMeta* reloading = ui.store.tab_mut(tab_id))
        reloading->loading = true;
      to_spawn.push_back(request_tab_browser(ui, tab_id, engine_address_for(ui, tab->url)));
    } else if (state::TabMeta* sleeping = ui.store.tab_mut(tab_id)) {
      // Shown again later, the tab gets its browser in the new context then.
      sleeping->sleeping = true;
      sleeping->browser_id.reset();
    }
  }
}

void refresh_windows_not_in_use() {
  for (WindowId id : all_window_ids()) {
    BrowserUiHandle handle = ui_for_id(id);
    if (!handle)
      continue;
    if (auto lease = handle->try_take())
      (*lease)->refresh_all();
  }
}

void close_engine_browsers(const std::vector<std::shared_ptr<cef::Browser>>& browsers,
                           bool force) {
  for (const auto& browser : browsers) {
    if (!browser)
      continue;
    if (auto host = browser->get_host())
      host->close_browser(force);
  }
}

}  // namespace orbitnest::mac
