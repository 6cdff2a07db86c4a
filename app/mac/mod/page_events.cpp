#include "app/mac/mod/page_events.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/history_recording.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/overlays/full_screen_notice_view.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/theme/theme.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/window/flipped_views.h"
#include "core/newtab/newtab.h"
#include "core/persistence/history_store.h"
#include "core/persistence/url_helpers.h"
#include "core/privacy/url_rules.h"
#include "core/state/tab_upkeep.h"
#include "platform/appkit/event.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

namespace {

constexpr std::uint8_t kMinLoadingProgress = 12;
constexpr std::string_view kNewTabPageTitle = "New Tab | orbitnest";

bool is_ordinary_tab(std::uint64_t tab_id) {
  return tab_id < kFirstPopupTabId;
}

// Whether the report comes from the tab's own browser (or names no browser).
bool from_current_browser(const BrowserUi& ui, std::uint64_t tab_id,
                          const std::shared_ptr<cef::Browser>& browser) {
  if (!browser)
    return true;
  if (tab_id == kPeekTabId)
    return ui.peek_browser && ui.peek_browser->get_identifier() == browser->get_identifier();
  auto found = ui.tab_browsers.find(tab_id);
  return found != ui.tab_browsers.end() &&
         found->second->get_identifier() == browser->get_identifier();
}

// Whether the record shows the address of the document it last heard of, rather than one the
// user asked for since.
bool shows_reported_address(const BrowserUi& ui, std::uint64_t tab_id, const state::TabMeta& tab) {
  const auto shown = ui.shown_documents.find(tab_id);
  return shown == ui.shown_documents.end() || shown->second.url.empty() ||
         shown->second.url == tab.url;
}

// How a report of the tab's page relates to the document the tab's record shows.
enum class ReportAbout {
  ShownDocument,  // the document shown, or no document in particular
  NewDocument,    // a document committed after the one shown: its address is news
  OtherDocument,  // a document the page has left, or one whose address has not come yet
};

ReportAbout document_of_report(const BrowserUi& ui,
                               std::uint64_t tab_id,
                               const std::shared_ptr<cef::Browser>& browser) {
  const std::uint64_t navigation = browser ? browser->get_navigation_id() : 0;
  if (navigation == 0)
    return ReportAbout::ShownDocument;
  const auto shown = ui.shown_documents.find(tab_id);
  const std::uint64_t shown_navigation =
      shown == ui.shown_documents.end() ? 0 : shown->second.navigation;
  if (navigation == shown_navigation)
    return ReportAbout::ShownDocument;
  return navigation > shown_navigation ? ReportAbout::NewDocument : ReportAbout::OtherDocument;
}

// The title a visit of the tab's page is recorded with: the page's own, or none yet (the
// history then names the visit by its address, and keeps an earlier visit's title).
std::string title_for_history(const BrowserUi& ui,
                              std::uint64_t tab_id,
                              const state::TabMeta& tab) {
  const auto shown = ui.shown_documents.find(tab_id);
  const bool titled = shown == ui.shown_documents.end() || shown->second.titled;
  return titled ? tab.title : std::string();
}

// The tab's page committed a new document at `address`. Its title is not known until the page
// tells it: a reload of the address shown keeps the title it had, any other page shows its
// address meanwhile, so no other page's title is ever paired with it (in a bookmark, the
// session or the history).
void show_new_document(BrowserUi& ui,
                       std::uint64_t tab_id,
                       state::TabMeta& tab,
                       std::uint64_t navigation,
                       const std::string& address) {
  auto [shown, first] = ui.shown_documents.try_emplace(tab_id);
  const std::string& before = first ? tab.url : shown->second.url;
  const bool same_page = before == address;
  shown->second.navigation = navigation;
  shown->second.url = address;
  if (same_page)
    return;
  shown->second.titled = false;
  tab.title = stand_in_title(address);
}

// A visit recorded before its page's title came is named by its address until the page loads
// again, and after a kill only a restored tab loads it again: the tab showing the page must be in
// the session file before such a visit is in the history file, not a moment after on the session
// writer's thread. A visit of a page the history has a title for keeps that title and needs no
// wait. Gives whether the session was saved.
bool save_tab_before_untitled_visit(BrowserUi& ui,
                                    std::string_view url,
                                    std::string_view history_title) {
  if (!history_title.empty())
    return false;
  const auto known = std::find_if(ui.history.entries.begin(), ui.history.entries.end(),
                                  [&](const persistence::HistoryEntry& e) { return e.url == url; });
  if (known != ui.history.entries.end() && known->title != known->url)
    return false;
  ui.save_session_snapshot();
  flush_session_saves();
  return true;
}

// Runs `apply` on the window owning the tab, taken, when the report is the tab's own.
template <typename Apply>
void with_tab_window(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                     Apply&& apply) {
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    return;
  auto lease = handle->try_take();
  if (!lease)
    return;
  BrowserUi& ui = **lease;
  if (!from_current_browser(ui, tab_id, browser))
    return;
  apply(ui);
}

// The split-pane tab of the active space, when it is shown beside the active tab.
std::optional<std::uint64_t> shown_split_tab(const BrowserUi& ui) {
  return ui.split_partner();
}

// The link address a window's page last reported when the pointer left the page. The page
// learns nothing of the pointer going out, so coming back onto that same link it reports no
// change: the address is shown again then, while the tab still shows the same page.
struct LinkLeftBehind {
  std::uint64_t tab_id = 0;
  std::string page_url;
  std::string link;
};
std::unordered_map<WindowId, LinkLeftBehind>& links_left_behind() {
  static std::unordered_map<WindowId, LinkLeftBehind> links;
  return links;
}

void show_hover(BrowserUi& ui) {
  if (!ui.window || !ui.root_view || !ui.hover_status)
    return;
  ui.drop_hover_of_hidden_tab();
  if (ui.page_fullscreen || ui.omnibar_editing || ui.hover_url.empty()) {
    ui.hover_status->hide(*ui.window);
  } else {
    ui.hover_status->show_url(*ui.window, *ui.root_view, ui.hover_url, ui.config.theme_mode,
                              theme::Palette::for_mode(ui.config.theme_mode),
                              ui.web_viewport_rect());
  }
}

// A page that starts loading or moves to another address has no link under the pointer
// any more: the hover address of the document it leaves goes with it.
void forget_hover_of_shown_tab(BrowserUi& ui, std::uint64_t tab_id) {
  if (ui.store.active_tab_id() != tab_id && shown_split_tab(ui) != tab_id)
    return;
  links_left_behind().erase(ui.window_id);
  ui.hover_url.clear();
  show_hover(ui);
}

}  // namespace

std::string stand_in_title(std::string_view address) {
  return newtab::is_newtab_uri(address) ? std::string(state::kNewTabTitle) : std::string(address);
}

void show_asked_address(BrowserUi& ui, std::uint64_t tab_id, std::string_view address) {
  state::TabMeta* tab = ui.store.tab_mut(tab_id);
  if (tab == nullptr)
    return;
  const std::string url =
      newtab::is_newtab_uri(address) ? std::string(newtab::kNewtabUri) : std::string(address);
  if (url == tab->url)
    return;
  tab->url = url;
  tab->title = stand_in_title(url);
  if (auto shown = ui.shown_documents.find(tab_id); shown != ui.shown_documents.end())
    shown->second.titled = false;
}

void on_tab_loading_change(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                           bool is_loading, bool can_go_back, bool can_go_forward) {
  if (!is_ordinary_tab(tab_id))
    return;
  std::optional<std::vector<persistence::HistoryEntry>> changed_history;
  with_tab_window(tab_id, browser, [&](BrowserUi& ui) {
    state::TabMeta* tab = ui.store.tab_mut(tab_id);
    if (tab == nullptr)
      return;
    const bool was_loading = tab->loading;
    tab->loading = is_loading;
    tab->can_go_back = can_go_back;
    tab->can_go_forward = can_go_forward;
    if (is_loading && !was_loading)
      forget_hover_of_shown_tab(ui, tab_id);
    if (is_loading) {
      tab->load_progress = std::max(tab->load_progress, kMinLoadingProgress);
    } else {
      tab->load_progress = 0;
      // An error page is no visit of the failed address, and the end of a load the page has
      // since left is none of the page shown.
      if (was_loading && persistence::is_trackable_url(tab->url) && !ui.is_private &&
          !ui.failed_loads.contains(tab_id) &&
          document_of_report(ui, tab_id, browser) == ReportAbout::ShownDocument &&
          shows_reported_address(ui, tab_id, *tab)) {
        const std::string url = tab->url;
        const std::string title = title_for_history(ui, tab_id, *tab);
        if (ui.history.entries.empty() || ui.history.entries.front().url != url)
          (void)save_tab_before_untitled_visit(ui, url, title);
        change_history(ui, [&](persistence::HistoryStore& history) {
          if (!history.entries.empty() && history.entries.front().url == url)
            history.update_title(url, title);
          else
            history.record_visit(url, title);
        });
        changed_history = ui.history.entries;
      }
      if (was_loading)
        ui.save_session_snapshot();
    }
    ui.refresh_all();
  });
  if (changed_history)
    sync_history_across_windows(*changed_history);
}

void on_tab_title_change(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                         std::string_view title) {
  if (!is_ordinary_tab(tab_id))
    return;
  std::optional<std::vector<persistence::HistoryEntry>> changed_history;
  with_tab_window(tab_id, browser, [&](BrowserUi& ui) {
    state::TabMeta* tab = ui.store.tab_mut(tab_id);
    if (tab == nullptr)
      return;
    // The title of a page that has been left (or of one whose address has not come yet) is not
    // the shown page's.
    if (document_of_report(ui, tab_id, browser) != ReportAbout::ShownDocument ||
        !shows_reported_address(ui, tab_id, *tab))
      return;
    std::string trimmed(text::trim(title));
    // A page without a title of its own shows "New Tab"; its visits keep their address.
    const bool own_title =
        !trimmed.empty() && !(newtab::is_newtab_uri(tab->url) && trimmed == kNewTabPageTitle);
    if (!own_title)
      trimmed = state::kNewTabTitle;
    tab->title = trimmed;
    if (auto shown = ui.shown_documents.find(tab_id); shown != ui.shown_documents.end())
      shown->second.titled = own_title;
    if (own_title && !ui.is_private && persistence::is_trackable_url(tab->url) &&
        !ui.failed_loads.contains(tab_id)) {
      const std::string url = tab->url;
      change_history(ui, [&](persistence::HistoryStore& history) {
        history.update_title(url, trimmed);
      });
      changed_history = ui.history.entries;
    }
    ui.save_session_snapshot();
    ui.refresh_all();
  });
  if (changed_history)
    sync_history_across_windows(*changed_history);
}

void on_tab_load_failed(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                        std::string_view failed_url, std::string_view error_page_url) {
  if (!is_ordinary_tab(tab_id))
    return;
  with_tab_window(tab_id, browser, [&](BrowserUi& ui) {
    if (ui.store.tab(tab_id) == nullptr)
      return;
    ui.failed_loads[tab_id] = {std::string(failed_url), std::string(error_page_url)};
  });
}

void on_tab_address_change(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                           std::string_view url) {
  if (tab_id == kPeekTabId) {
    with_tab_window(tab_id, browser, [&](BrowserUi& ui) {
      ui.peek_url = std::string(url);
      ui.relayout();
    });
    return;
  }
  if (!is_ordinary_tab(tab_id))
    return;
  std::shared_ptr<cef::Browser> zoom_browser;
  std::uint16_t zoom = 100;
  std::optional<std::vector<persistence::HistoryEntry>> changed_history;
  with_tab_window(tab_id, browser, [&](BrowserUi& ui) {
    state::TabMeta* tab = ui.store.tab_mut(tab_id);
    if (tab == nullptr)
      return;
    const ReportAbout document = document_of_report(ui, tab_id, browser);
    if (document == ReportAbout::OtherDocument)
      return;  // the page has moved on since
    std::string address(url);
    auto failed = ui.failed_loads.find(tab_id);
    if (failed != ui.failed_loads.end() && failed->second.error_page_url == url) {
      address = failed->second.failed_url;
    } else {
      if (failed != ui.failed_loads.end())
        ui.failed_loads.erase(failed);
      if (newtab::is_newtab_uri(address))
        address = std::string(newtab::kNewtabUri);
    }
    const bool showing_error = ui.failed_loads.contains(tab_id);
    const std::uint16_t site_zoom = ui.config.zoom_for_url(address);
    const bool url_changed = address != tab->url;
    const bool host_changed =
        url_changed &&
        privacy::normalize_domain_host(tab->url) != privacy::normalize_domain_host(address);
    if (document == ReportAbout::NewDocument) {
      show_new_document(ui, tab_id, *tab, browser->get_navigation_id(), address);
    } else if (auto shown = ui.shown_documents.find(tab_id); shown != ui.shown_documents.end()) {
      // The same document at another address (a fragment, the page's own history). A record
      // that showed an address asked for since goes back to this page, with the stand-in title.
      if (!shows_reported_address(ui, tab_id, *tab)) {
        tab->title = stand_in_title(address);
        shown->second.titled = false;
      }
      shown->second.url = address;
    }
    tab->url = address;
    if (url_changed) {
      tab->favicon_png.reset();
      forget_hover_of_shown_tab(ui, tab_id);
    }
    if (host_changed || site_zoom != tab->zoom_percent) {
      tab->zoom_percent = site_zoom;
      zoom = site_zoom;
      if (auto found = ui.tab_browsers.find(tab_id); found != ui.tab_browsers.end())
        zoom_browser = found->second;
    }
    bool session_saved = false;
    if (!ui.is_private && !showing_error && persistence::is_trackable_url(address) &&
        (url_changed || ui.history.entries.empty() || ui.history.entries.front().url != address)) {
      const std::string title = title_for_history(ui, tab_id, *tab);
      session_saved = save_tab_before_untitled_visit(ui, address, title);
      change_history(ui, [&](persistence::HistoryStore& history) {
        if (history.entries.empty() || history.entries.front().url != address || url_changed)
          history.record_visit(address, title);
      });
      changed_history = ui.history.entries;
    }
    if (!session_saved)
      ui.save_session_snapshot();
    ui.refresh_all();
  });
  if (zoom_browser) {
    if (auto host = zoom_browser->get_host())
      host->set_zoom_level(state::zoom_percent_to_cef_level(zoom));
  }
  if (changed_history)
    sync_history_across_windows(*changed_history);
}

void on_tab_status_message(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                           std::string_view text) {
  if (!is_ordinary_tab(tab_id))
    return;
  with_tab_window(tab_id, browser, [&](BrowserUi& ui) {
    const auto active = ui.store.active_tab_id();
    const auto split = shown_split_tab(ui);
    if (active != tab_id && split != tab_id)
      return;
    links_left_behind().erase(ui.window_id);
    const std::string trimmed(text::trim(text));
    if (trimmed == ui.hover_url)
      return;
    ui.hover_url = trimmed;
    ui.hover_tab_id = tab_id;
    show_hover(ui);
  });
}

void follow_pointer_for_hover(const appkit::NSEvent& event) {
  const bool moved = event.type == appkit::NSEventType::mouse_moved ||
                     event.type == appkit::NSEventType::left_mouse_dragged;
  if (!moved)
    return;
  BrowserUiHandle handle = ui_for_ns_window(event.window);
  if (!handle)
    return;
  auto lease = handle->take();
  BrowserUi& ui = *lease;
  if (!ui.root_view)
    return;
  const bool in_page = ui.page_is_under(event.location_in_window);
  const state::TabMeta* tab = ui.store.active_tab();
  auto& left_behind = links_left_behind();
  if (!in_page && !ui.hover_url.empty()) {
    if (tab != nullptr)
      left_behind[ui.window_id] = {tab->id, tab->url, ui.hover_url};
    ui.hover_url.clear();
    show_hover(ui);
  } else if (auto found = left_behind.find(ui.window_id);
             in_page && found != left_behind.end()) {
    if (tab != nullptr && tab->id == found->second.tab_id && tab->url == found->second.page_url &&
        ui.hover_url.empty()) {
      ui.hover_url = found->second.link;
      ui.hover_tab_id = tab->id;
      show_hover(ui);
    }
    left_behind.erase(found);
  }
}

namespace {

// Takes the full-screen notice away once its time is up, unless it was shown again since.
class HideFullScreenNoticeTask final : public UiTask {
 public:
  HideFullScreenNoticeTask(WindowId window_id, std::uint64_t showing)
      : window_id_(window_id), showing_(showing) {}

 protected:
  void run() override {
    BrowserUiHandle handle = ui_for_id(window_id_);
    if (!handle)
      return;
    auto lease = handle->try_take();
    if (!lease) {
      post_ui_task_delayed(std::make_shared<HideFullScreenNoticeTask>(window_id_, showing_), 100);
      return;
    }
    BrowserUi& ui = **lease;
    if (ui.full_screen_notices == showing_ && ui.full_screen_notice && ui.window)
      ui.full_screen_notice->hide(*ui.window);
  }

 private:
  WindowId window_id_;
  std::uint64_t showing_;
};

// Tells the person, in the browser's own words, which page holds the whole window now and how
// to leave; each entry into full screen shows it anew for a while.
void show_full_screen_notice(BrowserUi& ui, std::uint64_t tab_id) {
  if (ui.closing || !ui.window || !ui.root_view)
    return;
  const theme::Palette& palette = theme::Palette::for_mode(ui.config.theme_mode);
  if (!ui.full_screen_notice)
    ui.full_screen_notice = std::make_unique<overlays::FullScreenNoticeView>(palette);
  const state::TabMeta* tab = ui.store.tab(tab_id);
  ui.full_screen_notice->show(*ui.window, *ui.root_view, tab != nullptr ? tab->url : "",
                              ui.config.theme_mode, palette, ui.web_viewport_rect());
  post_ui_task_delayed(
      std::make_shared<HideFullScreenNoticeTask>(ui.window_id, ++ui.full_screen_notices),
      kFullScreenNoticeMs);
}

}  // namespace

void on_tab_fullscreen_change(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                              bool fullscreen) {
  if (!is_ordinary_tab(tab_id))
    return;
  with_tab_window(tab_id, browser, [&](BrowserUi& ui) {
    // The tab that asked gets the whole page area; only that tab can leave full screen again.
    if (fullscreen) {
      if (ui.page_fullscreen && ui.page_fullscreen_tab == tab_id)
        return;
      ui.page_fullscreen = true;
      ui.page_fullscreen_tab = tab_id;
    } else {
      if (!ui.page_fullscreen || (ui.page_fullscreen_tab && *ui.page_fullscreen_tab != tab_id))
        return;
      ui.page_fullscreen = false;
      ui.page_fullscreen_tab.reset();
    }
    ui.relayout();
    if (fullscreen)
      show_full_screen_notice(ui, tab_id);
  });
}

void on_tab_loading_progress(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                             std::uint8_t percent) {
  if (!is_ordinary_tab(tab_id))
    return;
  with_tab_window(tab_id, browser, [&](BrowserUi& ui) {
    state::TabMeta* tab = ui.store.tab_mut(tab_id);
    if (tab == nullptr)
      return;
    tab->load_progress = percent;
    if (ui.store.active_tab_id() == tab_id && ui.toolbar)
      ui.toolbar->update_loading_progress(theme::Palette::for_mode(ui.config.theme_mode),
                                          tab->loading, percent);
  });
}

void on_tab_favicon_loaded(std::uint64_t tab_id,
                           std::uint64_t navigation,
                           std::vector<std::uint8_t> png) {
  if (!is_ordinary_tab(tab_id))
    return;
  with_tab_window(tab_id, nullptr, [&](BrowserUi& ui) {
    state::TabMeta* tab = ui.store.tab_mut(tab_id);
    if (tab == nullptr)
      return;
    const auto shown = ui.shown_documents.find(tab_id);
    if (navigation != 0 && shown != ui.shown_documents.end() &&
        (shown->second.navigation != navigation || !shows_reported_address(ui, tab_id, *tab)))
      return;
    if (png.empty())
      tab->favicon_png.reset();
    else
      tab->favicon_png = std::move(png);
    ui.refresh_all();
  });
}

}  // namespace orbitnest::mac
