/*
 * Lays out one browser window and fills its views from the window's state. geometry_of turns the
 * content size and the switches in store and config into frames; relayout applies them and then
 * has sync_browser_views place the engine views inside the page area. refresh_all gathers the
 * state into input structs and hands them to the views. It calls neither relayout nor
 * sync_browser_views, so a change that moves things needs relayout as well. Views may be absent,
 * which is why their pointers are tested before use.
 */
#include "app/mac/mod/browser_ui.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/action_target.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/tab_questions.h"
#include "app/mac/mod/tab_browsers.h"
#include "app/mac/mod/update_checks.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/overlays/find_bar_view.h"
#include "app/mac/overlays/full_screen_notice_view.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/overlays/peek_overlay_view.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/overlays/swipe_indicator_view.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/theme/theme.h"
#include "app/mac/toolbar/bookmarks_bar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "app/mac/window/delegates.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/split_divider_view.h"
#include "core/adblock/ad_blocker.h"
#include "core/newtab/newtab.h"
#include "core/persistence/url_helpers.h"
#include "core/persistence/store_file.h"
#include "core/state/session_snapshot.h"
#include "platform/cef/browser.h"
#include "platform/cef/client.h"
#include "platform/cef/request_context.h"

namespace orbitnest::mac {

using appkit::NSRect;
using config::SidebarPosition;

namespace {

constexpr double kDefaultWidth = 1380;
constexpr double kDefaultHeight = 860;
constexpr double kTopBarHeight = 40;
constexpr double kToolbarHeight = 50;
constexpr double kBookmarksBarHeight = 30;
constexpr double kDrawerWidth = 360;
constexpr double kDividerWidth = 6;
// Lower limit for either pane of a split; see sync_browser_views.
constexpr double kMinPaneWidth = 180;

// Every frame of the window's layout, from its content size and switches.
struct Geometry {
  double width = kDefaultWidth;
  double height = kDefaultHeight;
  double top_bar = 0;
  // The sidebar's full width even while it is hidden; it stays 0 for a page in full screen.
  double sidebar_width = 0;
  // Left edge and width shared by the toolbar and the bookmarks bar. The page starts at the same
  // edge but gives up room to the agent drawer.
  double content_x = 0;
  double content_width = 0;
  double page_top = 0;
  NSRect page;
  NSRect sidebar;
};

double clamped_sidebar_width(const config::AppConfig& config) {
  return sidebar::clamp_sidebar_width(static_cast<double>(config.sidebar_width_px));
}

// Works in coordinates whose y grows downward from the top. For a 1380 by 860 window with a 240
// wide sidebar open on the left, the drawer open and the bookmarks bar closed, content_x is 240,
// content_width 1140, page_top 50 and the page {240, 50, 780, 810}.
Geometry geometry_of(const BrowserUi& ui) {
  Geometry g;
  if (ui.window && ui.window->content_view() != nullptr) {
    const NSRect bounds = ui.window->content_view()->bounds();
    g.width = bounds.width;
    g.height = bounds.height;
  }
  // In full screen the page takes the entire content view and the other fields keep their zeros,
  // so relayout must not place the bars from them.
  if (ui.page_fullscreen) {
    g.page = {0, 0, std::max(g.width, 200.0), std::max(g.height, 160.0)};
    return g;
  }
  const SidebarPosition position = ui.config.sidebar_position;
  g.top_bar = position == SidebarPosition::Top ? kTopBarHeight : 0;
  g.sidebar_width = clamped_sidebar_width(ui.config);
  // A hidden sidebar takes no room from the content. An open one does, also when the position is
  // Top.
  const double shown_sidebar = ui.store.sidebar_open ? g.sidebar_width : 0;
  g.content_x = position == SidebarPosition::Right ? 0 : shown_sidebar;
  // The lower limits here and below keep frames from becoming zero or negative in a small window.
  // The content then runs past the edge: at a width of 400 with a 240 wide sidebar on the left it
  // is still 320 wide and ends at 560.
  g.content_width = std::max(g.width - shown_sidebar, 320.0);
  g.page_top = g.top_bar + kToolbarHeight + (ui.store.bookmarks_bar_open ? kBookmarksBarHeight : 0);
  const double drawer = ui.store.agent_drawer_open ? kDrawerWidth : 0;
  g.page = {g.content_x, g.page_top, std::max(g.content_width - drawer, 200.0),
            std::max(g.height - g.page_top, 160.0)};
  // On the right the sidebar starts where the content ends, for example at 1140 in a 1380 wide
  // window with a 240 wide sidebar, and never left of 0.
  g.sidebar = {position == SidebarPosition::Right ? std::max(g.width - g.sidebar_width, 0.0) : 0,
               g.top_bar, g.sidebar_width, std::max(g.height - g.top_bar, 160.0)};
  return g;
}

theme::ThemeMode effective_theme(const BrowserUi& ui) {
  return theme::resolve_effective_theme(ui.config.theme_mode);
}

// The engine view of a browser, when it has a host and a view.
appkit::NSView* view_of(const std::shared_ptr<cef::Browser>& browser) {
  if (!browser)
    return nullptr;
  auto host = browser->get_host();
  return host ? host->get_window_handle() : nullptr;
}

// The browser must not be null; callers ensure that by getting the view from view_of first. The
// frame is set before the host is told, so that the engine finds the new size.
void show_view(const std::shared_ptr<cef::Browser>& browser, appkit::NSView& view, NSRect frame) {
  view.set_frame(frame);
  view.set_hidden(false);
  if (auto host = browser->get_host())
    host->was_resized();
}

// The omnibar box in the content view's coordinates, placed below the box.
NSRect suggestions_anchor(const toolbar::ToolbarView& toolbar) {
  // The box's frame is relative to the toolbar, so the toolbar's origin is added: a bar at (240,
  // 0) and a box at (150, 9) with height 32 give (390, 41).
  const NSRect bar = toolbar.root->frame();
  const NSRect box = toolbar.omnibar_box->frame();
  return {bar.x + box.x, bar.y + box.y + box.height, box.width, box.height};
}

// Walks back from the last download; the first one found running or complete decides the pill.
// Canceled, failed and pending ones are passed over, and with nothing else in the list there is no
// pill.
std::optional<toolbar::DownloadPill> download_pill(const std::vector<DownloadState>& downloads) {
  for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) {
    if (it->in_progress) {
      // A negative percentage shows as 0, and 100 shows as 99 as long as the download still counts
      // as running.
      const int percent = std::clamp(it->percent, 0, 99);
      return toolbar::DownloadPill{
          fmt::format("{}%", percent),
          fmt::format("Downloading {}: {}% (click to open folder)", it->name, percent), true};
    }
    if (it->complete)
      return toolbar::DownloadPill{"Done", fmt::format("Downloaded {} (click to reveal)", it->name),
                                   false};
  }
  return std::nullopt;
}

}  // namespace

BrowserUi::BrowserUi() = default;
BrowserUi::~BrowserUi() = default;

// A tab belongs to the window from the moment its browser is pending until that browser is gone,
// even if the store no longer lists it.
bool BrowserUi::owns_tab(std::uint64_t tab_id) const {
  if (store.tab(tab_id) != nullptr || pending_browser_tabs.contains(tab_id) ||
      tab_browsers.contains(tab_id)) {
    return true;
  }
  // The peek page has a fixed id instead of an entry in the store. It still counts after the
  // overlay closed, as long as its browser exists.
  return tab_id == kPeekTabId && (peek_open || peek_browser != nullptr);
}

// The tab to show beside the active one. With tab 7 as the split tab, active tab 3 gives 7; active
// tab 7 gives none, since the same page cannot fill both panes.
std::optional<std::uint64_t> BrowserUi::split_partner() const {
  const state::Space* space = store.active_space();
  if (space == nullptr || !space->split_tab_id)
    return std::nullopt;
  const auto active = store.active_tab_id();
  if (active && *active == *space->split_tab_id)
    return std::nullopt;
  return space->split_tab_id;
}

void BrowserUi::drop_hover_of_hidden_tab() {
  if (hover_url.empty())
    return;
  // The address stays while its tab is in either pane. Any other tab is out of sight, and the
  // status bar would keep showing a link the pointer has left.
  if (hover_tab_id == store.active_tab_id() || hover_tab_id == split_partner())
    return;
  hover_url.clear();
}

std::set<std::uint64_t> BrowserUi::busy_agent_tabs() const {
  std::set<std::uint64_t> busy;
  for (const auto& [tab_id, agent] : tab_agents) {
    if (agent.status.busy())
      busy.insert(tab_id);
  }
  return busy;
}

std::vector<sidebar::DownloadListItem> BrowserUi::download_list_items() const {
  std::vector<sidebar::DownloadListItem> rows;
  rows.reserve(downloads.size());
  // Rows run from the last download to the first, the reverse of the stored order.
  for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) {
    const int percent = std::clamp(it->percent, 0, 99);
    std::string status;
    // The order decides when several flags are set: canceled wins over complete, and complete over
    // in progress.
    if (it->canceled)
      status = "Canceled";
    else if (it->complete)
      status = "Completed";
    else if (it->in_progress)
      status = fmt::format("Downloading {}%", percent);
    else if (it->failed)
      status = "Failed";
    else
      status = "Pending";
    // Tested last so that it replaces the text chosen above: a download in progress but paused at
    // 40 reads "Paused (40%)".
    if (it->paused)
      status = fmt::format("Paused ({}%)", percent);
    rows.push_back({it->name, std::move(status), it->id, it->in_progress, it->paused});
  }
  return rows;
}

NSRect BrowserUi::web_viewport_rect() const {
  return geometry_of(*this).page;
}

bool BrowserUi::page_is_under(appkit::NSPoint location_in_window) const {
  // A null source view means that the point is in window coordinates.
  return root_view &&
         web_viewport_rect().contains(root_view->convert_point_from_view(location_in_window, nullptr));
}

void BrowserUi::save_session_snapshot() const {
  // A private window must leave no trace of its tabs in the session file.
  if (is_private)
    return;
  // The snapshot is taken now and handed over by value, so later changes to the store do not
  // affect the write under way. Without a data path nothing is saved.
  if (auto path = persistence::data_file_path("session.json"))
    save_session_in_background(store.to_session_snapshot(), std::move(*path));
}

// Places the parts from a single Geometry, so they agree with one another. The engine views come
// last because they are sized from the container's bounds, which are set just before.
void BrowserUi::relayout() {
  const Geometry g = geometry_of(*this);
  const theme::ThemeMode mode = config.theme_mode;
  const theme::Palette& palette = theme::Palette::for_mode(mode);
  if (root_view)
    root_view->set_frame({0, 0, g.width, g.height});

  // Full screen has its own branch: the bars and floating views are hidden, the container gets the
  // entire area, and the ordinary layout below is skipped because its measures are zero here.
  if (page_fullscreen) {
    if (top_tab_bar)
      top_tab_bar->layout(false, g.width);
    if (sidebar)
      sidebar->layout(false, config.sidebar_position, {0, 0, 0, g.height});
    if (toolbar)
      toolbar->root->set_hidden(true);
    if (bookmarks_bar)
      bookmarks_bar->root->set_hidden(true);
    if (agent_drawer)
      agent_drawer->layout(false, 0, 0, 0, 0);
    if (window) {
      if (find_bar)
        find_bar->attach_and_position(*window, *root_view, false, mode, 0, 0, 0);
      if (peek_overlay)
        peek_overlay->attach_and_position(*window, *root_view, false, peek_url, mode, palette,
                                          g.page);
      if (swipe_indicator)
        swipe_indicator->hide(*window);
      if (hover_status)
        hover_status->hide(*window);
      if (toast)
        toast->hide(*window);
      if (full_screen_notice && root_view)
        full_screen_notice->follow(*window, *root_view, mode, g.page);
    }
    if (web_container)
      web_container->set_frame(g.page);
    sync_browser_views();
    return;
  }
  // The notice belongs to full screen, so the first ordinary layout afterwards removes it.
  if (window && full_screen_notice)
    full_screen_notice->hide(*window);

  const bool top = config.sidebar_position == SidebarPosition::Top;
  if (top_tab_bar)
    top_tab_bar->layout(top, g.width);
  if (sidebar)
    sidebar->layout(store.sidebar_open, config.sidebar_position, g.sidebar);
  if (toolbar) {
    toolbar->root->set_hidden(false);
    toolbar->layout(store.sidebar_open, config.sidebar_position, g.content_x, g.top_bar,
                    g.content_width);
  }
  if (bookmarks_bar) {
    bookmarks_bar->root->set_hidden(!store.bookmarks_bar_open);
    if (store.bookmarks_bar_open) {
      // The bar's 30 are split into a strip of 29 and a divider line of 1 at the bottom; the strip
      // is inset by 8 on both sides.
      bookmarks_bar->root->set_frame(
          {g.content_x, g.top_bar + kToolbarHeight, g.content_width, kBookmarksBarHeight});
      bookmarks_bar->divider->set_frame({0, 29, g.content_width, 1});
      bookmarks_bar->strip->set_frame({8, 0, std::max(g.content_width - 16, 120.0), 29});
    }
  }
  // The page was narrowed by the drawer's width, so its right edge is where the drawer starts: 240
  // + 780 = 1020, which leaves exactly 360 up to 1380.
  if (agent_drawer)
    agent_drawer->layout(store.agent_drawer_open, g.page.x + g.page.width, g.page.y, kDrawerWidth,
                         g.page.height);
  if (web_container)
    web_container->set_frame(g.page);

  if (window && root_view) {
    if (find_bar)
      find_bar->attach_and_position(*window, *root_view, find_bar_open, mode, g.page.x, g.page.y,
                                    g.page.width);
    if (peek_overlay) {
      peek_overlay->attach_and_position(*window, *root_view, peek_open, peek_url, mode, palette,
                                        g.page);
      // sync_browser_views handles the browsers in tab_browsers, so the peek page is placed here,
      // after its overlay, whose page area gives the size.
      if (peek_open) {
        if (appkit::NSView* view = view_of(peek_browser)) {
          show_view(peek_browser, *view, peek_overlay->page_area->bounds());
        }
      }
    }
    // This moves a list that is due to be shown; hiding one that is no longer wanted is left to
    // refresh_all.
    if (omnibar_editing && !omnibar_suggestions.empty() && suggestions_view && toolbar) {
      suggestions_view->refresh_and_position(action_target, *window, *root_view, mode, palette,
                                             omnibar_suggestions, selected_suggestion,
                                             suggestions_anchor(*toolbar));
    }
    if (command_palette && command_palette->window->is_visible()) {
      command_palette->refresh_and_position(action_target, *window, *root_view, mode, palette,
                                            palette_items, selected_palette_item);
    }
    if (hover_status) {
      // Has to come before the test below, which reads the address this may clear.
      drop_hover_of_hidden_tab();
      if (hover_url.empty() || omnibar_editing)
        hover_status->hide(*window);
      else
        hover_status->show_url(*window, *root_view, hover_url, mode, palette, g.page);
    }
    if (toast)
      toast->show(*window, *root_view, status_toast, mode, palette, g.page);
  }
  sync_browser_views();
}

void BrowserUi::sync_browser_views() {
  // Another page may have come into sight with a question waiting.
  ask_waiting_questions_soon();
  const auto active = store.active_tab_id();
  // Engine views are placed relative to the container, so their frames start at 0 and not at the
  // page's place in the window.
  const NSRect bounds = web_container ? web_container->bounds() : NSRect{};

  // A page in full screen takes the whole page area, whichever pane it was in.
  if (page_fullscreen && page_fullscreen_tab && tab_browsers.contains(*page_fullscreen_tab)) {
    // Reached when the tab in full screen has a browser; without one the ordinary placement below
    // applies.
    if (split_divider)
      split_divider->set_hidden(true);
    for (const auto& [tab_id, browser] : tab_browsers) {
      appkit::NSView* view = view_of(browser);
      if (view == nullptr)
        continue;
      if (tab_id == *page_fullscreen_tab)
        show_view(browser, *view, bounds);
      else
        view->set_hidden(true);
    }
    return;
  }

  const std::optional<std::uint64_t> partner = split_partner();
  const state::Space* space = store.active_space();
  // Keeps either side from getting less than a quarter, whatever ratio was stored; without a space
  // the split is even.
  const double ratio = space ? std::clamp(space->split_ratio, 0.25, 0.75) : 0.5;

  // A container narrower than 400 shows the active tab alone, although split_partner still names
  // the other one and the toolbar shows the split as open.
  if (partner && bounds.width >= 400) {
    // Both panes stay inside the container: the left pane leaves room for the divider and a
    // pane of the minimum width on its right.
    const double usable = bounds.width - kDividerWidth;
    // At the smallest width, 400, usable is 394 and its half 197, so the limit is 180 and the
    // clamp below gets a valid range of 180 to 214. Lowering the 400 above makes the half matter.
    const double min_pane = std::min(kMinPaneWidth, usable / 2);
    // Rounded down to a whole number: a 780 wide container at ratio 0.5 has 774 usable, which
    // gives 387 for the left pane, the divider from 387 to 393 and 387 for the right one.
    const double left = std::clamp(std::floor(usable * ratio), min_pane, usable - min_pane);
    const double right_width = usable - left;
    if (split_divider) {
      // The configured mode is resolved to the theme in effect, because these colors are chosen
      // here and do not come from the palette.
      const bool dark = effective_theme(*this) == theme::ThemeMode::Dark;
      split_divider->set_colors(dark ? 0x2C2F35 : 0xD4D1C8, dark ? 0xD97745 : 0x9C4218);
      split_divider->set_frame({left, 0, kDividerWidth, bounds.height});
      split_divider->set_hidden(false);
    }
    for (const auto& [tab_id, browser] : tab_browsers) {
      appkit::NSView* view = view_of(browser);
      if (view == nullptr)
        continue;
      // The active tab takes the left pane and its partner the right one. split_partner never
      // answers the active tab, so the two cases cannot meet.
      if (active && tab_id == *active)
        show_view(browser, *view, {0, 0, left, bounds.height});
      else if (tab_id == *partner)
        show_view(browser, *view, {left + kDividerWidth, 0, right_width, bounds.height});
      else
        view->set_hidden(true);
    }
    return;
  }

  // Also reached with a split that is too narrow to show, so a divider from before must go.
  if (split_divider)
    split_divider->set_hidden(true);
  for (const auto& [tab_id, browser] : tab_browsers) {
    appkit::NSView* view = view_of(browser);
    if (view == nullptr)
      continue;
    if (active && tab_id == *active)
      show_view(browser, *view, bounds);
    else
      view->set_hidden(true);
  }
}

// Pushes the window's current state into its views. Lists and flags that several views need are
// gathered first, so that the sidebar, tab strip and toolbar show the same moment.
void BrowserUi::refresh_all() {
  const theme::ThemeMode mode = config.theme_mode;
  const theme::Palette& palette = theme::Palette::for_mode(mode);
  if (window)
    theme::apply_window_appearance(*window, mode);
  if (root_view)
    theme::style_layer(*root_view, theme::Fill{palette.bg_window}, std::nullopt, 0);
  if (web_container)
    theme::style_layer(*web_container, theme::Fill{palette.bg_window}, std::nullopt, 0);
  // Open pages follow the theme too, in what shows before they paint.
  const std::uint32_t page_background = page_background_color(mode);
  for (const auto& [tab_id, browser] : tab_browsers) {
    // An entry may hold no browser, or a browser without a host; both are skipped.
    if (auto host = browser ? browser->get_host() : nullptr)
      host->set_background_color(page_background);
  }
  if (auto host = peek_browser ? peek_browser->get_host() : nullptr)
    host->set_background_color(page_background);

  const std::vector<const state::TabMeta*> tabs = store.tabs_in_active_space();
  const std::optional<std::uint64_t> active_id = store.active_tab_id();
  const state::TabMeta* active = store.active_tab();
  const std::uint64_t blocked_total = adblocker ? adblocker->total_blocked() : 0;
  const std::vector<sidebar::DownloadListItem> download_rows = download_list_items();
  const std::set<std::uint64_t> busy = busy_agent_tabs();
  const std::optional<std::uint64_t> partner = split_partner();

  if (sidebar) {
    // The list is read through the optional further down, so it must be loaded by then. The
    // archived tabs are loaded by with_archived_tabs itself.
    if (!READING_LIST)
      READING_LIST = reading_list::ReadingListStore::load();
    with_archived_tabs([&](const persistence::ArchivedTabsStore& archived) {
      sidebar::SidebarRefreshInputs in;
      in.theme_mode = mode;
      in.section = sidebar_section;
      in.filter = library_filter;
      in.spaces = store.spaces;
      in.active_space_id = store.active_space_id;
      in.tabs = tabs;
      in.active_tab_id = active_id;
      in.agent_tabs = &busy;
      in.bookmarks = bookmarks.entries;
      in.bookmarks_bar_open = store.bookmarks_bar_open;
      in.history = history.entries;
      in.downloads = download_rows;
      in.reading_list = READING_LIST->entries;
      in.archived = archived.entries;
      in.shield_enabled = store.adblock_enabled;
      in.total_blocked = blocked_total;
      in.ai_enabled = store.ai_enabled;
      in.split_partner = partner;
      in.is_private = is_private;
      sidebar->refresh(action_target, palette, in);
    });
  }

  // Without an active tab the views are given the new tab page's address and title.
  const std::string url = active ? active->url : std::string(newtab::kNewtabUri);
  const std::string title = active ? active->title : std::string(state::kNewTabTitle);
  const bool trackable = persistence::is_trackable_url(url);
  bool media = false;
  // Looks at the tabs of every space, not just the active one. A muted tab counts too, so media
  // stays marked as active after silencing it.
  for (const state::TabMeta& tab : store.tabs)
    media = media || tab.audible || tab.has_video || tab.muted;

  if (toolbar) {
    toolbar::ToolbarInputs in;
    // Empty on the new tab page, so the omnibar does not show that page's internal address.
    const std::string omnibar_text = active && !newtab::is_newtab_uri(active->url) ? active->url : "";
    in.omnibar_text = omnibar_text;
    in.url = url;
    in.show_full_url = config.show_full_url;
    in.omnibar_editing = omnibar_editing;
    in.search_engine = config.search_engine;
    if (active) {
      in.can_go_back = active->can_go_back;
      in.can_go_forward = active->can_go_forward;
      in.loading = active->loading;
      in.load_progress = active->load_progress;
      in.blocked_count = active->blocked_count;
      in.zoom_percent = active->zoom_percent;
    }
    in.shield_enabled = store.adblock_enabled;
    // Pages that are not trackable never show as whitelisted or bookmarked, and the address is not
    // looked up for them.
    in.site_whitelisted = trackable && adblocker && adblocker->is_domain_whitelisted(url);
    in.agent_drawer_open = store.agent_drawer_open;
    in.ai_enabled = store.ai_enabled;
    in.bookmarked = trackable && bookmarks.is_bookmarked(url);
    in.trackable = trackable;
    in.media_active = media;
    in.download_pill = download_pill(downloads);
    in.split_open = partner.has_value();
    in.is_private = is_private;
    in.sidebar_position = config.sidebar_position;
    in.update_pill = current_toolbar_update_pill();
    toolbar->refresh(palette, in);
  }

  // relayout shows this bar in the Top position alone, so it is not filled for the others;
  // switching to Top needs a refresh as well as a layout.
  if (top_tab_bar && config.sidebar_position == SidebarPosition::Top) {
    top_tab_bar::TopTabBarInputs in;
    in.spaces = store.spaces;
    in.active_space_id = store.active_space_id;
    in.tabs = tabs;
    in.active_tab_id = active_id;
    in.split_partner = partner;
    in.busy_tabs = &busy;
    top_tab_bar->refresh(action_target, palette, in);
  }

  if (bookmarks_bar && store.bookmarks_bar_open)
    bookmarks_bar->refresh(action_target, palette, bookmarks.entries);

  if (find_bar)
    find_bar->refresh(palette, find_active_ordinal, find_match_count, !find_query.empty());

  if (window && root_view && suggestions_view) {
    // Unlike relayout, this also hides the list once editing has ended or no suggestions are left.
    if (omnibar_editing && !omnibar_suggestions.empty() && toolbar) {
      suggestions_view->refresh_and_position(action_target, *window, *root_view, mode, palette,
                                             omnibar_suggestions, selected_suggestion,
                                             suggestions_anchor(*toolbar));
    } else if (suggestions_view->window->is_visible()) {
      suggestions_view->hide(*window);
    }
  }

  const NSRect page = web_viewport_rect();
  if (window && root_view) {
    if (hover_status) {
      drop_hover_of_hidden_tab();
      // No status bar may float over a page in full screen or a window that is closing, nor
      // compete with the omnibar while it is being edited.
      if (page_fullscreen || closing || hover_url.empty() || omnibar_editing)
        hover_status->hide(*window);
      else
        hover_status->show_url(*window, *root_view, hover_url, mode, palette, page);
    }
    // Here the toast is merely not brought up; relayout is what hides it in full screen.
    if (toast && !page_fullscreen && !closing)
      toast->show(*window, *root_view, status_toast, mode, palette, page);
  }

  if (agent_drawer) {
    // Stands in for a tab without agent state. It is static because the inputs take the address of
    // its status.
    static const TabAgentState kIdle;
    const TabAgentState* agent_state = nullptr;
    if (active_id) {
      // Looked up with find, since indexing the map would create agent state for a tab merely by
      // drawing it.
      if (auto it = tab_agents.find(*active_id); it != tab_agents.end())
        agent_state = &it->second;
    }
    agent_drawer::AgentDrawerInputs in;
    in.notice = &agent_notice;
    in.tab_id = active_id;
    in.tab_title = title;
    in.tab_url = url;
    in.transcript = agent_state ? agent_state->transcript : kIdle.transcript;
    in.partial_answer = agent_state ? agent_state->partial_answer : kIdle.partial_answer;
    in.workflows = workflows.entries;
    in.config = &config;
    in.status = agent_state ? &agent_state->status : &kIdle.status;
    in.cdp_port = cdp_port;
    in.settings_provider = selected_provider;
    in.mode = agent_state ? agent_state->mode : agent_mode;
    in.settings_open = agent_settings_open;
    agent_drawer->refresh(action_target, palette, in);
  }

  // A settings window out of sight is not filled, which also puts off loading the stores below.
  // Whoever shows it must refresh afterwards.
  if (settings_view && settings_view->window->is_visible()) {
    // These three are dereferenced in the callback below, so they must be loaded before it runs.
    if (!BOOSTS)
      BOOSTS = power::BoostStore::load();
    if (!VAULT)
      VAULT = vault::VaultStore::load();
    if (!PAGE_MONITORS)
      PAGE_MONITORS = monitor::PageMonitorStore::load();
    with_session_presets([&](const persistence::SessionPresetStore& presets) {
      // Copied so that the pointer in the inputs refers to one unchanging value for the whole
      // refresh.
      const updater::UpdateState update_state = UPDATE_STATE;
      settings_panel::SettingsPageInputs in;
      in.config = &config;
      in.theme_mode = mode;
      in.category = settings_category;
      in.provider = selected_provider;
      in.clear_data_flags = clear_data_flags;
      in.shield_enabled = store.adblock_enabled;
      in.bookmarks_bar_open = store.bookmarks_bar_open;
      in.settings_status = &settings_status;
      in.workflows = workflows.entries;
      in.boosts = &*BOOSTS;
      in.vault = &*VAULT;
      in.monitors = &*PAGE_MONITORS;
      in.presets = &presets;
      in.site_storage = &site_storage;
      in.site_data_loading = site_data_loading;
      // An empty address tells the settings page that the current page is not trackable.
      in.trackable_url = trackable ? std::string_view(url) : std::string_view();
      in.update_state = &update_state;
      settings_view->refresh(action_target, palette, in);
    });
  }

  // The fallback title from above is not used here: without an active tab the window shows the
  // bare application name.
  if (window)
    window->title = window_title(active ? active->title : "", is_private);
}

// A title of "Docs" comes first, then " | " and the application name, which carries "[Private]" in
// a private window. An empty title leaves out the separator too.
std::string window_title(std::string_view tab_title, bool is_private) {
  const std::string_view name = is_private ? "orbitnest [Private]" : "orbitnest";
  if (tab_title.empty())
    return std::string(name);
  return fmt::format("{} | {}", tab_title, name);
}

}  // namespace orbitnest::mac
