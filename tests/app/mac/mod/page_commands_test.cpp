// The tab, page and chrome commands of a window on the test engine: what each asks of the tab's
// engine browser, what it changes in the window (and in the other windows), and the menus it
// builds.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/application.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/chrome_toggle_commands.h"
#include "app/mac/mod/downloads_commands.h"
#include "app/mac/mod/main_menu.h"
#include "app/mac/mod/media_commands.h"
#include "app/mac/mod/navigation_commands.h"
#include "app/mac/mod/page_events.h"
#include "app/mac/mod/page_output_commands.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/site_info_menu.h"
#include "app/mac/mod/tab_arrangement_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/wheel_zoom.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/worker_pool.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/sidebar/tab_context_menu.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "app/mac/window/hover_button.h"
#include "core/adblock/ad_blocker.h"
#include "core/persistence/store_file.h"
#include "core/state/session_snapshot.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "platform/cef/client.h"
#include "platform/cef/windows/page_view.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// The workspace records its requests and starts no file manager while it lives.
struct RecordedWorkspace {
  // Tests share this one workspace, so the constructor clears the records to drop whatever earlier
  // tests left in them.
  NSWorkspace& workspace = NSWorkspace::shared_workspace();
  RecordedWorkspace() {
    workspace.set_launcher(nullptr);
    workspace.clear_records();
  }
  // The real launcher goes back in and the records are emptied again, so a later test without this
  // guard finds the shared workspace in its normal state.
  ~RecordedWorkspace() {
    workspace.set_launcher(NSWorkspace::launch_detached);
    workspace.clear_records();
  }
};

// Each test starts with one normal window, id 1, holding a single tab. Opening another window
// makes that one active, so tests that go on working with window 1 set ACTIVE_WINDOW_ID back to 1
// by hand.
class PageCommands : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
  }
  // The lease lives as long as the returned object. Used inside an expression it ends with the
  // statement; tests that give it a name keep it in a block and let it go before they run a
  // command, since the commands look the window up themselves.
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  static std::uint64_t first_tab(WindowId id = 1) { return window(id)->store.tabs.at(0).id; }
  // A tab in the window's active space with a live page on the test engine.
  std::shared_ptr<cef::Browser> give_page(WindowId id, std::uint64_t tab_id, std::string url) {
    // The browser is made directly on the engine with a bare client, not by the window, so nothing
    // ties it to the tab until the lines below do. Tests therefore call handlers such as
    // on_tab_address_change themselves.
    cef::BrowserHost::create_browser({.width = 800, .height = 600},
                                     std::make_shared<cef::Client>(), url, {}, nullptr);
    // Creation finishes on the message loop; until it has run, the newest entry of
    // created_browsers() would not be this browser.
    testing::run_until_idle();
    auto browser = testing::created_browsers().back();
    auto ui = window(id);
    // The tab has its browser from here on, so it must no longer count as waiting for one.
    ui->pending_browser_tabs.erase(tab_id);
    ui->tab_browsers[tab_id] = browser;
    ui->store.tab_mut(tab_id)->url = url;
    ui->store.tab_mut(tab_id)->loading = false;
    // Drops what creation itself recorded, so a test sees just what its own commands asked of the
    // page.
    testing::test_engine().clear_calls(browser);
    return browser;
  }
  // The new tab does not become active, so commands for the active tab keep going to the tab that
  // was active before.
  std::uint64_t add_tab(WindowId id, std::string url) {
    auto ui = window(id);
    return ui->store.create_tab(std::nullopt, url, false);
  }
  // Reading also empties the record: each use returns the calls made since the previous one, and
  // two checks in a row never see the same call twice.
  static std::vector<std::string> calls(const std::shared_ptr<cef::Browser>& browser) {
    std::vector<std::string> kept;
    for (std::string& call : testing::recorded_calls(browser)) {
      // Resizes and focus changes come from layout and window switching, not from the command
      // under test, and would make exact comparisons of the list fail.
      if (!call.starts_with("was_resized") && !call.starts_with("set_focus"))
        kept.push_back(std::move(call));
    }
    testing::test_engine().clear_calls(browser);
    return kept;
  }
  // Needs a menu to have been shown already, as back() on an empty list is undefined. Tests queue
  // an answer with answer_menu before each menu they open.
  NSMenu& last_menu() { return *script().shown_menus().back(); }

  // As a member it is constructed before SetUp runs, so the test engine is in place when the first
  // window opens, and it is destroyed after TearDown.
  testing::TestEngineScope engine;
};

// The commands get a tab id and no window. With window 2 active, a command that used
// ACTIVE_WINDOW_ID instead of searching for the tab would change the wrong window or nothing at
// all.
TEST_F(PageCommands, PinMuteAndDuplicateActOnTheWindowThatHoldsTheTab) {
  const std::uint64_t tab = first_tab(1);
  auto page = give_page(1, tab, "https://one.test/a");
  create_browser_window(false, std::nullopt, false);  // window 2 becomes active
  ASSERT_EQ(ACTIVE_WINDOW_ID, 2u);

  toggle_pin_tab(tab);
  EXPECT_TRUE(window(1)->store.tab(tab)->pinned);
  toggle_mute_tab(tab);
  EXPECT_TRUE(window(1)->store.tab(tab)->muted);
  // A recorded call is its name, a space and its arguments. Comparing the whole list also shows
  // that pinning asked nothing of the page.
  EXPECT_EQ(calls(page), std::vector<std::string>{"set_audio_muted 1"});
  // The copy takes the address but not the pin, and goes to the end of window 1's tab list even
  // though window 2 is active.
  duplicate_tab(tab);
  {
    auto ui = window(1);
    ASSERT_EQ(ui->store.tabs.size(), 2u);
    EXPECT_EQ(ui->store.tabs.back().url, "https://one.test/a");
    EXPECT_FALSE(ui->store.tabs.back().pinned);
  }
  EXPECT_EQ(window(2)->store.tabs.size(), 1u);
  // A sleeping tab only changes its flag.
  const std::uint64_t sleeping = first_tab(2);
  // This tab was given no page, so there is no browser to pass the mute on to; the flag has to
  // change all the same.
  toggle_mute_tab(sleeping);
  EXPECT_TRUE(window(2)->store.tab(sleeping)->muted);
}

// A space lists its pinned tabs first and the others after them. Here a is the pinned block and b,
// c the unpinned one, and no move may carry a tab across that border.
TEST_F(PageCommands, MovesStayInTheirBlock) {
  const std::uint64_t a = first_tab();
  const std::uint64_t b = add_tab(1, "https://b.test/");
  const std::uint64_t c = add_tab(1, "https://c.test/");
  toggle_pin_tab(a);
  // With the order a, b, c, moving b up would put it at index 0 inside the pinned block, moving c
  // down would run past the end, and moving a down would put it among the unpinned. All three
  // requests leave the order as it is.
  move_tab_relative(b, -1);  // first unpinned stays
  move_tab_relative(c, 1);   // last stays
  move_tab_relative(a, 1);   // pinned stays pinned
  EXPECT_EQ(window()->store.active_space()->tab_ids, (std::vector<std::uint64_t>{a, b, c}));
  // Index 0 belongs to the pinned a, so the request is raised to index 1: c lands between a and b.
  reorder_tab(c, 0);  // dropped on the pinned area: first unpinned place
  EXPECT_EQ(window()->store.active_space()->tab_ids, (std::vector<std::uint64_t>{a, c, b}));
  // Session saves are put off, so they have to be flushed before the file is read back, or the
  // snapshot could predate the pin.
  mac::flush_session_saves();
  auto snapshot = state::SessionSnapshot::load();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->spaces.at(0).tabs.at(0).pinned);
}

TEST_F(PageCommands, ClosingOtherTabsLetsPagesAskAndWakesTheKeptTab) {
  const std::uint64_t kept = first_tab();
  const std::uint64_t live = add_tab(1, "https://live.test/");
  const std::uint64_t plain = add_tab(1, "https://plain.test/");
  auto page = give_page(1, live, "https://live.test/");
  // From here the page holds up its closing with a question, and the returned handle tells whether
  // that question was answered.
  auto question = testing::test_engine().arm_before_unload(page);
  {
    // The hardest starting point for the kept tab: it is asleep, has no page on its way, and a tab
    // about to be closed is the active one.
    auto ui = window();
    ui->store.activate_tab(live);
    ui->store.mark_tab_sleeping(kept);
    ui->pending_browser_tabs.erase(kept);
  }
  close_other_tabs_for_id(kept);
  // The page's question and the close that follows it run on the message loop, so the tabs are
  // checked after it has gone idle.
  testing::run_until_idle();
  auto ui = window();
  EXPECT_EQ(ui->store.active_tab_id(), kept);
  EXPECT_EQ(ui->store.tab(plain), nullptr);
  EXPECT_TRUE(question->answered) << "the page was asked, not forced";
  // One entry means one close request: the page was not asked a second time after its answer.
  EXPECT_EQ(testing::test_engine().calls_named(page, "close_browser"), std::vector<std::string>{""});
  EXPECT_FALSE(ui->store.tab(kept)->sleeping);
  // Waking may have got as far as asking for a browser or as far as having one; either proves that
  // the page is coming back.
  EXPECT_TRUE(ui->pending_browser_tabs.contains(kept) || ui->tab_browsers.contains(kept))
      << "the kept tab gets its page back";
}

// Addresses are compared without their fragment and trailing slash, so b, c and d all count as the
// same page. The first of them stays and the other two go, which gives the 2 in the toast.
TEST_F(PageCommands, ClosingTabsBelowAndDuplicates) {
  const std::uint64_t a = first_tab();
  const std::uint64_t b = add_tab(1, "https://dup.test/x");
  const std::uint64_t c = add_tab(1, "https://dup.test/x#frag");
  const std::uint64_t d = add_tab(1, "https://dup.test/x/");
  clean_duplicate_tabs_active_window();
  {
    auto ui = window();
    EXPECT_EQ(ui->status_toast, "Closed 2 duplicate tabs");
    EXPECT_NE(ui->store.tab(b), nullptr);
    EXPECT_EQ(ui->store.tab(c), nullptr);
    EXPECT_EQ(ui->store.tab(d), nullptr);
  }
  // A second run finds b on its own, so it closes nothing and says so instead of leaving the old
  // toast up.
  clean_duplicate_tabs_active_window();
  EXPECT_EQ(window()->status_toast, "No duplicate tabs found");
  add_tab(1, "https://e.test/");
  // The list is now a, b and the new tab; a is at the top, so both others go.
  close_tabs_below(a);
  auto ui = window();
  EXPECT_EQ(ui->store.active_space()->tab_ids, std::vector<std::uint64_t>{a});
  // Tabs closed as duplicates can be reopened like the rest: c and d from the clean-up plus b and
  // the last added tab make 4.
  EXPECT_EQ(ui->store.closed_tabs.size(), 4u);
}

TEST_F(PageCommands, NavigationReloadAndStopReachTheActivePage) {
  const std::uint64_t tab = first_tab();
  auto page = give_page(1, tab, "https://nav.test/");
  go_back();
  go_forward();
  reload_or_stop();
  reload_ignore_cache();
  // The tab's loading flag decides what reload_or_stop does. give_page left it false, so the
  // earlier call reloaded; now the same command must stop the load.
  window()->store.tab_mut(tab)->loading = true;
  reload_or_stop();
  view_source_active_tab();
  open_devtools_active_tab();
  EXPECT_EQ(calls(page), (std::vector<std::string>{"go_back", "go_forward", "reload",
                                                   "reload_ignore_cache", "stop_load",
                                                   "view_source", "show_dev_tools"}));
}

// While an error page stands in for a failed load, a plain reload would just show the error page
// again. Both reload commands must load the address that failed instead.
TEST_F(PageCommands, AReloadOverTheErrorPageTriesTheFailedAddressAgain) {
  const std::uint64_t tab = first_tab();
  auto page = give_page(1, tab, "https://down.test/");
  // The third argument is the address that failed, the fourth the data: page shown in its place.
  on_tab_load_failed(tab, page, "https://down.test/", "data:text/html;base64,RXJyb3I=");
  reload_or_stop();
  reload_ignore_cache();
  EXPECT_EQ(calls(page), (std::vector<std::string>{"load_url https://down.test/",
                                                   "load_url https://down.test/"}));

  // Once another page shows, a reload is the page's own again.
  on_tab_address_change(tab, page, "https://up.test/");
  // The address change may ask things of the page by itself; they are dropped so that the list
  // below holds the reload alone.
  testing::test_engine().clear_calls(page);
  reload_or_stop();
  EXPECT_EQ(calls(page), std::vector<std::string>{"reload"});
}

TEST_F(PageCommands, ReloadsGoToThePopupWindowInFrontAndNeverToTheTabBehind) {
  // The popup records outlive a test, so a guard clears them. Being a destructor, it also runs
  // when one of the ASSERT lines below leaves the test early.
  struct ForgetPopups {
    ~ForgetPopups() { reset_popup_windows_for_testing(); }
  } forget_popups;
  const std::uint64_t tab = first_tab();
  auto page = give_page(1, tab, "https://opener.test/");
  const auto host =
      prepare_native_popup_window(tab, 1, "https://popup.test/", true, 400, true, 300);
  ASSERT_TRUE(host);
  // The rest of the test depends on the popup being the key window; without this check, a popup
  // that never came to the front would look like a routing error.
  ASSERT_EQ(active_key_popup_tab_id(), host->target_tab_id);
  reload_or_stop();  // the popup has no page yet
  reload_ignore_cache();
  // A reload for a popup that has no browser yet is dropped. Passing it on to the opener's tab
  // would reload a page the user is not looking at.
  EXPECT_TRUE(calls(page).empty());

  cef::BrowserHost::create_browser({.width = 400, .height = 266}, std::make_shared<cef::Client>(),
                                   "https://popup.test/", {}, nullptr);
  testing::run_until_idle();
  auto popup = testing::created_browsers().back();
  // The popup is known by its target_tab_id; this call hands it the browser, and from here on
  // reloads have somewhere to go.
  on_popup_browser_created(host->target_tab_id, popup);
  testing::test_engine().clear_calls(popup);
  reload_or_stop();
  // Marks the popup as loading, with no way back or forward, so the next reload_or_stop must turn
  // into a stop.
  testing::test_engine().fire_loading_state(popup, true, false, false);
  reload_or_stop();
  reload_ignore_cache();
  // Reloading without the cache does not look at the loading state: it is sent as a reload even
  // while a load is under way.
  EXPECT_EQ(calls(popup), (std::vector<std::string>{"reload", "stop_load", "reload_ignore_cache"}));
  EXPECT_TRUE(calls(page).empty());

  // The key window decides where a reload goes, so bringing the main window forward is enough to
  // send it to the tab again; the popup stays open.
  window()->window->make_key_and_order_front();
  reload_or_stop();
  EXPECT_EQ(calls(page), std::vector<std::string>{"reload"});
  EXPECT_TRUE(calls(popup).empty());
}

TEST_F(PageCommands, ZoomLaddersAndIsRememberedInEveryWindow) {
  const std::uint64_t tab = first_tab();
  auto page = give_page(1, tab, "https://www.Zoom.test/page");
  create_browser_window(false, std::nullopt, false);
  ACTIVE_WINDOW_ID = 1;
  // A direction of 1 is one step up the ladder and -1 one step down; 0, used at the end, is a
  // reset.
  struct Step {
    std::int32_t direction;
    std::uint16_t percent;
  };
  // From 100 the steps give 110 and 125, then 110, 100 and 90 on the way back: the stops are a
  // fixed ladder and not a constant amount.
  for (const Step& step : {Step{1, 110}, Step{1, 125}, Step{-1, 110}, Step{-1, 100}, Step{-1, 90}}) {
    zoom_active_tab(step.direction);
    EXPECT_EQ(window()->store.tab(tab)->zoom_percent, step.percent);
  }
  // The engine's zoom level is the logarithm of the scale to base 1.2, so 90 percent becomes ln
  // 0.9 / ln 1.2 = -0.577883.
  EXPECT_EQ(calls(page).back(), "set_zoom_level -0.577883");
  // The site's zoom is in config.json and in the other window's copy, so its next save keeps it.
  EXPECT_EQ(config::AppConfig::load().zoom_for_url("https://zoom.test/other"), 90);
  // Each window holds its own copy of the config. If window 2 kept an old copy, its next save
  // would write the file without this site's zoom.
  EXPECT_EQ(window(2)->config.zoom_for_url("https://zoom.test/"), 90);
  // A page of that site loading in the other window takes the zoom.
  const std::uint64_t other_tab = first_tab(2);
  auto other = give_page(2, other_tab, "https://zoom.test/b");
  apply_site_zoom_to_tab(other_tab);
  EXPECT_EQ(calls(other), std::vector<std::string>{"set_zoom_level -0.577883"});

  // Reset goes to the configured default and forgets the site.
  window()->config.default_zoom_percent = 125;
  // The default was changed to 125 in window 1's copy, so landing on 125 and not on 100 shows that
  // a reset reads the config.
  zoom_active_tab(0);
  EXPECT_EQ(window()->store.tab(tab)->zoom_percent, 125);
  // The entry is removed, not stored as 125; a stored value would pin the site to today's default
  // if the user changed the default later.
  EXPECT_FALSE(config::AppConfig::load().domain_zoom.contains("zoom.test"));
}

TEST_F(PageCommands, PrivateWindowsAndInternalPagesZoomWithoutRemembering) {
  create_browser_window(true, std::nullopt, false);
  const WindowId private_id = ACTIVE_WINDOW_ID;
  const std::uint64_t secret = first_tab(private_id);
  give_page(private_id, secret, "https://secret.test/");
  // Opening the private window made it the active one, so this zooms its tab.
  zoom_active_tab(1);
  EXPECT_EQ(window(private_id)->store.tab(secret)->zoom_percent, 110);
  ACTIVE_WINDOW_ID = 1;
  const std::uint64_t newtab = first_tab();
  zoom_active_tab(1);  // the new-tab page, no live page
  EXPECT_EQ(window()->store.tab(newtab)->zoom_percent, 110);
  // Both the file and window 1's copy must stay empty, since anything left in the copy would reach
  // the file with the next save.
  EXPECT_TRUE(config::AppConfig::load().domain_zoom.empty());
  EXPECT_TRUE(window()->config.domain_zoom.empty());
}

TEST_F(PageCommands, TheWheelWithTheZoomModifierZoomsThePageItIsOver) {
  const std::uint64_t tab = first_tab();
  give_page(1, tab, "https://wheel.test/");
  create_browser_window(false, std::nullopt, false);
  ASSERT_EQ(ACTIVE_WINDOW_ID, 2u);
  // A notch over the page of window 1, the other window being the active one; `at` in its root
  // view.
  auto notch = [&](NSPoint at, double dy, std::uint64_t flags, bool precise = false) {
    NSEvent event;
    event.type = NSEventType::scroll_wheel;
    {
      // The lease is kept to this block because zoom_page_on_modified_wheel, which is given
      // nothing but the event, has to find and use the window itself.
      auto ui = window();
      event.window = ui->window.get();
      // Converting to a null view gives window coordinates, which is what an event's location is
      // in.
      event.location_in_window = ui->root_view->convert_point_to_view(at, nullptr);
    }
    event.modifier_flags = flags;
    event.scrolling_delta_y = dy;
    event.has_precise_scrolling_deltas = precise;
    return zoom_page_on_modified_wheel(event);
  };
  const NSRect page = window()->web_viewport_rect();
  const NSPoint middle{page.x + page.width / 2, page.y + page.height / 2};
  struct Case {
    const char* what;
    NSPoint at;
    double dy;
    std::uint64_t flags;
    bool precise;
    bool zooms;
    std::uint16_t percent;
  };
  // The root view's y grows downwards, so taking 10 from the page's top edge gives a point on the
  // toolbar above it.
  const NSPoint above_the_page{middle.x, page.y - 10};
  // The cases run on one tab and build on each other: 100 goes to 110, 125 and back to 110, and
  // the four refused events after that must leave it at 110. A wheel distance of 2 still moves a
  // single step, from 110 to 125.
  for (const Case& c : {
           Case{"up, zoom modifier", middle, 1, NSEventModifierFlagCommand, false, true, 110},
           Case{"again, with Shift", middle, 2, NSEventModifierFlagCommand | NSEventModifierFlagShift,
                false, true, 125},
           Case{"down", middle, -1, NSEventModifierFlagCommand, false, true, 110},
           Case{"no modifier: the page scrolls", middle, 1, 0, false, false, 110},
           Case{"another modifier too", middle, 1,
                NSEventModifierFlagCommand | NSEventModifierFlagOption, false, false, 110},
           Case{"a trackpad's stream", middle, 1, NSEventModifierFlagCommand, true, false, 110},
           Case{"over the toolbar", above_the_page, 1, NSEventModifierFlagCommand, false, false,
                110},
       }) {
    SCOPED_TRACE(c.what);
    // The result says whether the event was used up as a zoom; on false it is left for the page to
    // scroll.
    EXPECT_EQ(notch(c.at, c.dy, c.flags, c.precise), c.zooms);
    EXPECT_EQ(window()->store.tab(tab)->zoom_percent, c.percent);
  }
  // The window's tab zoomed, remembered for its site; the active window's tab did not.
  const std::uint64_t active_windows_tab = first_tab(2);
  // Window 2 was active throughout, so a handler that went by the active window and not by the
  // event's would show up here.
  EXPECT_EQ(window(2)->store.tab(active_windows_tab)->zoom_percent, 100);
  EXPECT_EQ(config::AppConfig::load().zoom_for_url("https://wheel.test/other"), 110);
  EXPECT_EQ(ACTIVE_WINDOW_ID, 2u);
}

TEST_F(PageCommands, AutoReloadFromTheMenuTag) {
  const std::uint64_t tab = first_tab();
  struct Case {
    std::uint16_t seconds;
    std::string toast;
  };
  // The toast uses the largest unit that divides the interval: 90 is not a whole number of minutes
  // and stays in seconds, 120 becomes 2m, 3600 becomes 1h and not 60m. Zero switches the reload
  // off.
  for (const Case& c : {Case{90, "Auto-reload every 90s"}, Case{120, "Auto-reload every 2m"},
                        Case{3600, "Auto-reload every 1h"}, Case{0, "Auto-reload disabled"}}) {
    // A menu item carries a single number, so the tag packs the tab id and the seconds together
    // and the command takes them apart again.
    set_tab_auto_reload_from_tag(auto_reload_tag(tab, c.seconds));
    EXPECT_EQ(window()->status_toast, c.toast);
  }
  // Without this the toast of the previous case would still be there, and the check below could
  // not tell it from a new one.
  window()->status_toast.reset();
  // No tab has the id 999, as for a menu choice that arrives after its tab was closed; it is
  // ignored without a toast.
  set_tab_auto_reload_from_tag(auto_reload_tag(999, 30));
  EXPECT_FALSE(window()->status_toast.has_value());
}

TEST_F(PageCommands, LayoutAppliesToEveryWindowAndItsMenuAnchorsAtAVisibleButton) {
  create_browser_window(false, std::nullopt, false);
  // A closed sidebar in the other window shows that choosing a sidebar layout also opens the
  // sidebar there.
  window(2)->store.sidebar_open = false;
  ACTIVE_WINDOW_ID = 1;
  set_sidebar_position(0);
  for (WindowId id : {1, 2}) {
    auto ui = window(id);
    EXPECT_EQ(ui->config.sidebar_position, config::SidebarPosition::Left);
    EXPECT_TRUE(ui->store.sidebar_open);
    EXPECT_FALSE(ui->sidebar->root->is_hidden()) << id;
    // A left sidebar pushes the page to the right, so a container still at 0 means the window was
    // not laid out again.
    EXPECT_GT(ui->web_container->frame().x, 0) << id;
  }
  EXPECT_EQ(window()->status_toast, "Layout: Left Sidebar");
  EXPECT_EQ(window()->settings_status, "Layout switched to Left Sidebar.");
  // No layout has the number 3, so the one in force stays.
  set_sidebar_position(3);
  EXPECT_EQ(window()->config.sidebar_position, config::SidebarPosition::Left);

  // The sidebar hidden: the menu opens at the button the user sees, with the layout checked.
  toggle_sidebar();
  // The answer is queued first because a menu blocks until something is chosen: open_layout_menu
  // returns after the choice has been made.
  testing::answer_menu("Top Tabs (Chrome)");
  open_layout_menu(nullptr);
  NSMenu& menu = last_menu();
  EXPECT_EQ(menu.title, "Layout");
  // The check mark was set when the menu was built, before the answer was taken, so it still marks
  // Left Sidebar although Top Tabs was chosen.
  EXPECT_EQ(menu.items()[0]->state, NSControlStateValueOn);
  EXPECT_EQ(menu.items()[1]->tag(), 1);
  // With no sender to open at, the command picks an anchor itself. A button inside the hidden
  // sidebar would put the menu where the user sees nothing, so it has to be the toolbar's.
  EXPECT_EQ(menu.popup_view, window()->toolbar->sidebar_button.get());
  EXPECT_FALSE(menu.popup_view->is_hidden());
}

TEST_F(PageCommands, TogglesRelayTheWindow) {
  const double page_top = window()->web_container->frame().y;
  toggle_bookmarks_bar();
  // The y axis points down, so a larger value means that the bookmarks bar has pushed the page
  // lower.
  EXPECT_GT(window()->web_container->frame().y, page_top);
  mac::flush_session_saves();
  EXPECT_TRUE(state::SessionSnapshot::load()->bookmarks_bar_open);
  const double width = window()->web_container->frame().width;
  toggle_agent_drawer();
  EXPECT_LT(window()->web_container->frame().width, width);
  toggle_agent_drawer();
  // Closing the drawer must give back exactly the width it took, or every open and close would
  // shrink the page a little.
  EXPECT_EQ(window()->web_container->frame().width, width);

  create_browser_window(false, std::nullopt, false);
  ACTIVE_WINDOW_ID = 1;
  // Starts from a known mode: the first toggle leaves System for Dark, and from then on the
  // command switches between Dark and Light.
  window()->config.theme_mode = config::ThemeMode::System;
  toggle_theme();
  EXPECT_EQ(window(1)->config.theme_mode, config::ThemeMode::Dark);
  toggle_theme();
  EXPECT_EQ(window(1)->config.theme_mode, config::ThemeMode::Light);
  EXPECT_EQ(config::AppConfig::load().theme_mode, config::ThemeMode::Light);
}

// What a page shows before it paints follows the theme in the tabs already open, in every
// window; the pages themselves are not touched.
TEST_F(PageCommands, AThemeChangeReachesTheOpenPages) {
  const std::uint64_t tab = first_tab(1);
  auto page = give_page(1, tab, "https://plain.test/");
  create_browser_window(false, std::nullopt, false);
  auto other = give_page(2, first_tab(2), "https://other.test/");
  ACTIVE_WINDOW_ID = 1;
  // On the test engine a browser's window handle is a PageView, whose background can be read
  // directly. For any other kind of view the cast gives null, and a default colour is returned
  // instead of reading through it.
  const auto background = [](const std::shared_ptr<cef::Browser>& browser) {
    auto* view = dynamic_cast<cef::PageView*>(browser->get_host()->get_window_handle());
    return view != nullptr ? view->background : CGColor{};
  };
  // Colour channels run from 0 to 1, so each byte is divided by 255: 0x12 is 18, or about 0.07.
  const CGColor dark{0x12 / 255.0, 0x13 / 255.0, 0x14 / 255.0, 1};
  const CGColor light{0xF6 / 255.0, 0xF5 / 255.0, 0xF2 / 255.0, 1};
  // The pages were attached by hand after the windows had been set up, so a refresh is needed to
  // give them the current theme's background before the first comparison.
  window(1)->refresh_all();
  window(2)->refresh_all();
  EXPECT_EQ(background(page), dark);
  toggle_theme();
  EXPECT_EQ(background(page), light);
  EXPECT_EQ(background(other), light);
  toggle_theme();
  EXPECT_EQ(background(page), dark);
  EXPECT_EQ(background(other), dark);
  EXPECT_TRUE(calls(page).empty());
}

TEST_F(PageCommands, BookmarkEditorPrefillsFromThePageOrTheBookmark) {
  const std::uint64_t tab = first_tab();
  give_page(1, tab, "https://read.test/");
  // give_page sets the address but no title, and the editor's title field is filled from this one.
  window()->store.tab_mut(tab)->title = "Reading";
  start_bookmark_editor(true, 5);  // no bookmark 5: adding
  {
    auto ui = window();
    EXPECT_EQ(ui->bookmark_editor_url, "");
    // The editor's fields belong to the sidebar, so opening the editor has to show the sidebar
    // too.
    EXPECT_TRUE(ui->store.sidebar_open);
    EXPECT_EQ(ui->sidebar->bookmark_title_field->string_value(), "Reading");
    EXPECT_EQ(ui->sidebar->bookmark_url_field->string_value(), "https://read.test/");
  }
}

TEST_F(PageCommands, BookmarkToggleReachesEveryWindow) {
  give_page(1, first_tab(), "https://mark.test/");
  create_browser_window(false, std::nullopt, false);
  ACTIVE_WINDOW_ID = 1;
  toggle_bookmark_active_tab();
  // The bookmark was added from window 1; finding it in window 2 shows that the lists are kept the
  // same without reopening the window.
  EXPECT_EQ(window(2)->bookmarks.entries.size(), 1u);
  EXPECT_EQ(window(1)->bookmarks.entries.at(0).url, "https://mark.test/");
  toggle_bookmark_active_tab();
  EXPECT_TRUE(window(2)->bookmarks.entries.empty());
  ACTIVE_WINDOW_ID = 2;  // the new-tab page
  toggle_bookmark_active_tab();
  // The new-tab page is no page to bookmark, so the toggle adds nothing.
  EXPECT_TRUE(window(2)->bookmarks.entries.empty());
}

TEST_F(PageCommands, MediaHubListsTheWindowsMediaTabs) {
  // No value means that the menu is dismissed without a choice. Each opened menu uses up one
  // answer, so another is queued before the next one.
  testing::answer_menu(std::nullopt);
  open_media_hub_menu();
  // The tab that is open has no media, so the menu holds one disabled line in place of an empty
  // list.
  ASSERT_EQ(last_menu().items().size(), 1u);
  EXPECT_EQ(last_menu().items()[0]->title, "No active media tabs");
  EXPECT_FALSE(last_menu().items()[0]->enabled);

  const std::uint64_t video = add_tab(1, "https://v.test/");
  const std::uint64_t muted = add_tab(1, "https://m.test/");
  {
    auto ui = window();
    // One tab plays video with sound and the other is merely muted, which covers both labels and
    // both sets of items.
    ui->store.tab_mut(video)->has_video = true;
    ui->store.tab_mut(video)->audible = true;
    ui->store.tab_mut(video)->title = std::string(50, 'v');
    ui->store.tab_mut(muted)->muted = true;
    ui->store.tab_mut(muted)->title = "Quiet";
  }
  testing::answer_menu(std::nullopt);
  open_media_hub_menu();
  NSMenu& menu = last_menu();
  std::vector<std::string> titles;
  for (const auto& item : menu.items())
    titles.push_back(item->is_separator() ? "-" : item->title);
  // A 50-character title is cut to 34 after its label. The muted tab has no video and so gets no
  // picture-in-picture item, and its mute item reads Unmute Tab. The window's first tab has no
  // media and is left out.
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "[Playing] " + std::string(34, 'v'), "Mute Tab", "Play / Pause Media",
                        "Toggle Picture-in-Picture", "-", "[Muted] Quiet", "Unmute Tab",
                        "Play / Pause Media"}));
  // The heading item carries the tab's id as its tag, which links the item to its tab.
  EXPECT_EQ(menu.items()[0]->tag(), static_cast<std::int64_t>(video));
  EXPECT_EQ(menu.popup_view, window()->toolbar->media_button.get());
}

TEST_F(PageCommands, PageScriptsRunInTheTabsPage) {
  auto page = give_page(1, first_tab(), "https://media.test/");
  // An unusual size, so that finding 21 in the reader script shows that the setting was used.
  window()->config.reader_font_size = 21;
  toggle_play_pause_media_tab(first_tab());
  toggle_picture_in_picture(first_tab());
  toggle_reader_mode_active_tab();
  // Playing and picture in picture are the user's own commands, which the page carries out
  // only with the user's gesture; reader mode is the browser's doing.
  const auto for_user = testing::test_engine().calls_named(page, "execute_java_script_for_user");
  // The two kinds of call are counted separately: a media command sent without the gesture would
  // be missing here and would make the other list too long.
  ASSERT_EQ(for_user.size(), 2u);
  EXPECT_EQ(for_user[0], play_pause_media_js());
  EXPECT_EQ(for_user[1], picture_in_picture_js());
  const auto scripts = testing::test_engine().calls_named(page, "execute_java_script");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("21"), std::string::npos);
}

TEST_F(PageCommands, SiteInfoMenuShowsTheSiteAndCyclesPermissionsEverywhere) {
  give_page(1, first_tab(), "http://WWW.Perm.test:8080/x");
  create_browser_window(false, std::nullopt, false);
  ACTIVE_WINDOW_ID = 1;
  // Set in window 1's copy alone, so whatever window 2 reports below must have come from the
  // cycling.
  window()->config.set_site_permission("perm.test", privacy::PermissionKind::Camera,
                                       privacy::PermissionPolicy::Allow);
  testing::answer_menu(std::nullopt);
  open_site_info_menu();
  NSMenu& menu = last_menu();
  EXPECT_EQ(menu.title, "SiteInfo");
  EXPECT_EQ(menu.items()[0]->title, "Not Secure HTTP (perm.test)");
  EXPECT_EQ(menu.items()[2]->title, "Pause Shield for This Site");
  EXPECT_TRUE(menu.items()[2]->enabled);
  EXPECT_EQ(menu.items()[4]->title, "Camera: Allow (click to cycle)");
  EXPECT_EQ(menu.items()[4]->state, NSControlStateValueOn);
  EXPECT_EQ(menu.items()[5]->title, "Microphone: Ask (click to cycle)");
  EXPECT_EQ(menu.popup_view, window()->toolbar->site_info_button.get());

  // Index 0 is the camera. Its policy goes from Allow to Block, then through one more stop back to
  // Allow, so three steps make a full round.
  cycle_current_site_permission(0);
  EXPECT_EQ(window(2)->config.effective_permission("http://perm.test/", privacy::PermissionKind::Camera),
            privacy::PermissionPolicy::Block);
  cycle_current_site_permission(0);
  cycle_current_site_permission(0);
  EXPECT_EQ(window(2)->config.effective_permission("http://perm.test/", privacy::PermissionKind::Camera),
            privacy::PermissionPolicy::Allow);
  cycle_current_site_permission(5);

  // The shield switch of one window switches every window's.
  toggle_adblock();
  // The flag in each window's store and the blocker's own switch are separate; a toggle has to
  // move them together, or the menu would show one state while requests were handled by the other.
  EXPECT_FALSE(window(1)->store.adblock_enabled);
  EXPECT_FALSE(window(2)->store.adblock_enabled);
  EXPECT_FALSE(window(1)->adblocker->enabled());
  testing::answer_menu(std::nullopt);
  open_site_info_menu();
  EXPECT_EQ(last_menu().items()[2]->title, "Global Shield is Off");
  // With the shield off everywhere there is nothing to pause for one site, so the item changes its
  // text and cannot be chosen.
  EXPECT_FALSE(last_menu().items()[2]->enabled);
  toggle_adblock();
  EXPECT_TRUE(window(2)->store.adblock_enabled);

  // On the new-tab page only the settings item is enabled.
  ACTIVE_WINDOW_ID = 2;
  testing::answer_menu(std::nullopt);
  open_site_info_menu();
  NSMenu& internal = last_menu();
  EXPECT_EQ(internal.items()[0]->title, "Internal Browser Page");
  // There is no site behind an internal page, so items that would change a site's settings must
  // not be available.
  for (const auto& item : internal.items()) {
    if (!item->is_separator() && item->title != "All Site & Privacy Settings...") {
      EXPECT_FALSE(item->enabled) << item->title;
    }
  }
  EXPECT_TRUE(internal.items().back()->enabled);
}

TEST_F(PageCommands, TabMenuItemsActOnTheWindowThatHoldsTheTab) {
  const std::uint64_t tab = first_tab(1);
  auto page = give_page(1, tab, "https://held.test/");
  create_browser_window(false, std::nullopt, false);
  ASSERT_EQ(ACTIVE_WINDOW_ID, 2u);
  auto choose = [&](const std::string& title) {
    // The reference is declared outside the block so that the menu outlives the lease it was built
    // under.
    Ref<NSMenu> menu;
    {
      // The lease ends before the menu pops up, because the chosen item runs its command straight
      // away and that command needs the window.
      auto ui = window(1);
      // Built anew for each choice, since titles depend on the tab's state: once the tab is pinned
      // or muted, a fresh menu offers the opposite.
      menu = sidebar::build_tab_context_menu(
          ui->action_target, sidebar::tab_menu_state(*ui->store.tab(tab), false), ui->store.spaces);
    }
    testing::answer_menu(title);
    menu->pop_up_menu_positioning_item(nullptr, {0, 0}, nullptr);
  };
  choose("Pin Tab");
  choose("Mute Tab");
  choose("Duplicate Tab");
  auto ui = window(1);
  EXPECT_TRUE(ui->store.tab(tab)->pinned);
  EXPECT_TRUE(ui->store.tab(tab)->muted);
  EXPECT_EQ(ui->store.tabs.size(), 2u);
  EXPECT_EQ(calls(page), std::vector<std::string>{"set_audio_muted 1"});
}

TEST_F(PageCommands, ToolbarButtonsSendTheCommands) {
  const std::uint64_t tab = first_tab();
  auto page = give_page(1, tab, "https://buttons.test/");
  {
    auto ui = window();
    // The tab's state is set first; refresh_all then carries it to the toolbar and relayout puts
    // the buttons in place for the clicks.
    ui->store.tab_mut(tab)->can_go_back = true;
    ui->store.tab_mut(tab)->can_go_forward = true;
    ui->store.tab_mut(tab)->audible = true;
    ui->refresh_all();
    ui->relayout();
  }
  // Takes a pointer to a ToolbarView member so that one helper serves every button. The button is
  // held by its own reference and the lease is dropped before the click, as the click runs a
  // command that uses the window.
  auto click = [&](auto member) {
    Ref<window::ObHoverButton> button;
    {
      auto ui = window();
      button = (*ui->toolbar).*member;
    }
    testing::click_view(*button);
  };
  click(&toolbar::ToolbarView::back_button);
  click(&toolbar::ToolbarView::forward_button);
  click(&toolbar::ToolbarView::reload_button);
  click(&toolbar::ToolbarView::reader_button);
  const auto sent = calls(page);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], "go_back");
  EXPECT_EQ(sent[1], "go_forward");
  EXPECT_EQ(sent[2], "reload");
  // The reader script is long and has its own test, so the name of the call is enough here.
  EXPECT_TRUE(sent[3].starts_with("execute_java_script")) << sent[3];
  click(&toolbar::ToolbarView::bookmark_button);
  EXPECT_EQ(window()->bookmarks.entries.size(), 1u);
  testing::answer_menu(std::nullopt);
  click(&toolbar::ToolbarView::site_info_button);
  EXPECT_EQ(last_menu().title, "SiteInfo");
  testing::answer_menu(std::nullopt);
  click(&toolbar::ToolbarView::media_button);
  EXPECT_EQ(last_menu().title, "MediaHub");
  // The top tab bar's layout button opens the layout menu; a choice switches the layout.
  testing::answer_menu("Right Sidebar");
  Ref<window::ObHoverButton> layout;
  {
    auto ui = window();
    layout = ui->top_tab_bar->layout_button;
  }
  testing::click_view(*layout);
  EXPECT_EQ(window()->config.sidebar_position, config::SidebarPosition::Right);
  EXPECT_EQ(window()->status_toast, "Layout: Right Sidebar");
}

TEST(PdfName, TitlesBecomeSafeFileNames) {
  struct Case {
    std::string title;
    std::string name;
  };
  // Letters, accented ones included, digits and hyphens are kept, and each other character becomes
  // an underscore, so the colon and space after Report give two. Underscores at the ends are
  // trimmed. A name with nothing left becomes page, and a long one is cut to 40 characters before
  // the extension.
  for (const Case& c : std::vector<Case>{
           {"Report: Q3/Q4 results", "Report__Q3_Q4_results.pdf"},
           {"Crème brûlée - 2024", "Crème_brûlée_-_2024.pdf"},
           {"!!! ???", "page.pdf"},
           {"", "page.pdf"},
           {std::string(60, 'a'), std::string(40, 'a') + ".pdf"},
           {"  spaced  ", "spaced.pdf"}}) {
    EXPECT_EQ(suggested_pdf_name(c.title), c.name) << c.title;
  }
}

TEST_F(PageCommands, PdfAndPrintNeedALivePage) {
  save_active_tab_as_pdf();  // no page: no panel
  EXPECT_TRUE(script().shown_panels().empty());
  const std::uint64_t tab = first_tab();
  auto page = give_page(1, tab, "https://print.test/");
  window()->store.tab_mut(tab)->title = "Print me";
  print_active_tab();
  // No value cancels the panel; the next answer gives a path.
  testing::answer_save_panel(std::nullopt);
  save_active_tab_as_pdf();
  testing::answer_save_panel("/tmp/out.pdf");
  save_active_tab_as_pdf();
  // One print_to_pdf for two panels: the cancelled one sent nothing to the page.
  EXPECT_EQ(calls(page), (std::vector<std::string>{"print", "print_to_pdf /tmp/out.pdf"}));
}

TEST_F(PageCommands, AWrittenPdfIsShownInTheFileManager) {
  RecordedWorkspace recorded;
  const NSWorkspace& workspace = recorded.workspace;
  auto page = give_page(1, first_tab(), "https://print.test/");
  const std::filesystem::path folder = *persistence::data_dir() / "pdfs";
  std::filesystem::create_directories(folder);
  for (const char* name : {"failed.pdf", "written.pdf"}) {
    testing::answer_save_panel((folder / name).string());
    save_active_tab_as_pdf();
    // The second argument is whether the write succeeded: false for failed.pdf, then true for
    // written.pdf. The list below therefore holds one path, and nothing was shown for the failure.
    testing::test_engine().complete_pdf(page, name == std::string("written.pdf"));
  }
  EXPECT_EQ(workspace.revealed_paths(), std::vector<std::string>{(folder / "written.pdf").string()});
  EXPECT_TRUE(workspace.opened_urls().empty());
}

TEST_F(PageCommands, OpenDownloadsShowsTheNewestFileElseItsFolderElseTheDownloadFolder) {
  RecordedWorkspace recorded;
  const NSWorkspace& workspace = recorded.workspace;
  const std::filesystem::path base = *persistence::data_dir();
  const std::filesystem::path download_folder = base / "Downloads here";
  // The folder does not exist yet, and its name has a space, which a file URL has to escape. The
  // expected value is built through NSURL for that reason.
  window()->config.download_dir = download_folder.string();
  open_downloads();  // no download yet: the download folder, made when missing
  EXPECT_TRUE(std::filesystem::is_directory(download_folder));
  EXPECT_EQ(workspace.opened_urls(),
            std::vector<std::string>{NSURL::file_url_with_path(download_folder.string()).absolute_string()});

  const std::filesystem::path kept = base / "kept";
  std::filesystem::create_directories(kept);
  std::ofstream(kept / "old.pdf") << "old";
  {
    auto ui = window();
    // Newer downloads are at the end. The last one has no path and is passed over, so new.zip
    // counts as the newest; it is not complete, so its folder is opened and the finished old.pdf
    // is not shown instead.
    ui->downloads.push_back({.name = "old.pdf", .path = (kept / "old.pdf").string(), .complete = true});
    ui->downloads.push_back({.name = "new.zip", .path = (kept / "new.zip").string()});
    ui->downloads.push_back({.name = "starting"});  // no file chosen yet
  }
  // Each step starts from an empty record, so its list holds what that one command did.
  recorded.workspace.clear_records();
  open_downloads();  // the newest file is still being written: its folder
  EXPECT_EQ(workspace.opened_urls(),
            std::vector<std::string>{NSURL::file_url_with_path(kept.string()).absolute_string()});
  EXPECT_TRUE(workspace.revealed_paths().empty());

  std::ofstream(kept / "new.zip") << "zip";
  // Index 1 is new.zip. Now that it is complete and on disk, the file itself is shown in its
  // folder.
  window()->downloads[1].complete = true;
  recorded.workspace.clear_records();
  open_downloads();
  EXPECT_EQ(workspace.revealed_paths(), std::vector<std::string>{(kept / "new.zip").string()});
}

}  // namespace
}  // namespace orbitnest::mac

namespace orbitnest::mac {
namespace {

// Each key pressed twice: once through the application, where the browser's shortcut table
// takes it first, then straight to the main menu's key equivalents, which send the menu item's
// action. Both must reach the same command. Keys without a menu item go through the table only.
TEST_F(PageCommands, ShortcutsAndMenuKeysReachTheirCommands) {
  NSApplication& app = ObApplication::shared_application();
  // The first call to shared_application decides the class of the application object. If a plain
  // one had been made earlier, key presses would bypass the shortcut table, so the test stops
  // here.
  ASSERT_NE(dynamic_cast<ObApplication*>(&app), nullptr);
  // The application outlives the test, so the menu is taken off again even when an ASSERT below
  // ends the test early.
  struct MenuInstalled {
    NSApplication& app;
    ~MenuInstalled() { app.main_menu = nullptr; }
  } menu_installed{app};
  const auto menu_target = ObActionTarget::create(0);  // menu items hold their target weakly
  app.main_menu = build_main_menu(menu_target, app.shared_from_this());
  ASSERT_NE(app.key_window(), nullptr);

  const std::uint64_t tab = first_tab();
  auto page = give_page(1, tab, "https://keys.test/");
  // The rows that move the tab and split the view need a second tab; with one there is nowhere to
  // move to and nothing to put beside it.
  add_tab(1, "https://second.test/");
  // Gives the names of the recorded calls, joined by commas and with their arguments cut off at
  // the first space. Reading clears the record, so each press is checked by itself. The name hides
  // the fixture's engine member within this test.
  const auto engine = [&] {
    std::string text;
    for (const std::string& call : calls(page))
      text += (text.empty() ? "" : ",") + call.substr(0, call.find(' '));
    return text;
  };
  // Turns a reader of window state into an effect that gives on or off. The reader is captured by
  // value because flag's parameter is gone by the time a row runs; the window is taken anew at
  // each check.
  const auto flag = [&](auto read) { return [&, read] { return read(*window()) ? "on" : "off"; }; };
  const auto flag_text = [](bool on) { return std::string(on ? "on" : "off"); };
  // Read before any key is pressed: the first press has to flip this value and the second has to
  // bring it back.
  const bool sidebar_was_open = window()->store.sidebar_open;

  constexpr std::uint64_t cmd = NSEventModifierFlagCommand;
  constexpr std::uint64_t shift = NSEventModifierFlagShift;
  constexpr std::uint64_t opt = NSEventModifierFlagOption;
  // The effect is read after each press. by_table is expected after the first and by_menu after
  // the second, so a toggle has on and then off, and a command that ran twice or not at all would
  // give the wrong one.
  struct Row {
    std::string key;
    std::uint64_t modifiers;
    std::function<std::string()> effect;
    std::string by_table;
    std::optional<std::string> by_menu;  // none: no menu item has this key
    // Used for keys that have no character, such as the arrows; zero means that the row goes by
    // its key text.
    std::uint16_t key_code = 0;
  };
  // The rows share one window and run in order, so later ones rely on earlier ones. Zoom goes 110,
  // 125, is reset to 100, then 90, 80. The pin is off again before the arrow rows, which move the
  // tab from index 0 to 1 and back; a pinned tab would not move.
  const std::vector<Row> rows = {
      {"[", cmd, engine, "go_back", "go_back"},
      {"]", cmd, engine, "go_forward", "go_forward"},
      {"r", cmd, engine, "reload", "reload"},
      {"r", cmd | opt, engine, "reload_ignore_cache", "reload_ignore_cache"},
      {"u", cmd | opt, engine, "view_source", "view_source"},
      {"i", cmd | opt, engine, "show_dev_tools", "show_dev_tools"},
      {"=", cmd, [&] { return std::to_string(window()->store.tab(tab)->zoom_percent); }, "110",
       "125"},
      {"0", cmd, [&] { return std::to_string(window()->store.tab(tab)->zoom_percent); }, "100",
       "100"},
      {"-", cmd, [&] { return std::to_string(window()->store.tab(tab)->zoom_percent); }, "90",
       "80"},
      {"p", cmd, engine, "print", "print"},
      {"s", cmd | shift, [this] { return std::to_string(script().shown_panels().size()); }, "1", "2"},
      {"r", cmd | shift, engine, "execute_java_script", "execute_java_script"},
      {"d", cmd, [&] { return std::to_string(window()->bookmarks.entries.size()); }, "1", "0"},
      {"p", cmd | shift, flag([=](const BrowserUi& ui) { return ui.store.tab(tab)->pinned; }), "on",
       "off"},
      {"m", cmd, flag([=](const BrowserUi& ui) { return ui.store.tab(tab)->muted; }), "on", "off"},
      {"", cmd | opt,
       [&] { return std::to_string(window()->store.active_space()->tab_ids.at(1) == tab); }, "1",
       std::nullopt, NSKeyCode::down_arrow},
      {"", cmd | opt,
       [&] { return std::to_string(window()->store.active_space()->tab_ids.at(0) == tab); }, "1",
       std::nullopt, NSKeyCode::up_arrow},
      {"\\", cmd, flag([](const BrowserUi& ui) { return ui.store.sidebar_open; }),
       flag_text(!sidebar_was_open), flag_text(sidebar_was_open)},
      {"b", cmd | shift, flag([](const BrowserUi& ui) { return ui.store.bookmarks_bar_open; }), "on",
       "off"},
      {"a", cmd | shift, flag([](const BrowserUi& ui) { return ui.store.agent_drawer_open; }), "on",
       "off"},
      {"\\", cmd | shift,
       flag([](const BrowserUi& ui) { return ui.store.active_space()->split_tab_id.has_value(); }),
       "on", "off"},
      // Last: the captures ask the page for nothing (they find it by its DevTools target id);
      // their failures come back as alerts once their workers are done, one for each press.
      {"s", cmd | opt, engine, "", ""},
      {"s", cmd | opt | shift, engine, "", ""},
  };

  // Two cancelled panels, one for each press of the save shortcut, so no print_to_pdf follows.
  testing::answer_save_panel(std::nullopt);
  testing::answer_save_panel(std::nullopt);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key + " " + std::to_string(row.modifiers) + " " + std::to_string(row.key_code));
    (void)calls(page);
    if (row.key_code != 0)
      testing::press_key(row.key_code, row.modifiers);
    else
      testing::press_shortcut(row.key, row.modifiers);
    EXPECT_EQ(row.effect(), row.by_table) << "through the shortcut table";
    if (!row.by_menu)
      continue;
    // This event goes to the menu directly and not through the application, where the shortcut
    // table would take it first and the menu item would never be tried.
    NSEvent event;
    event.type = NSEventType::key_down;
    event.window = app.key_window();
    event.modifier_flags = row.modifiers;
    event.characters = event.characters_ignoring_modifiers = row.key;
    // True means that some menu item claimed the key; the next line checks that it was the right
    // one.
    EXPECT_TRUE(app.main_menu->perform_key_equivalent(event));
    EXPECT_EQ(row.effect(), *row.by_menu) << "through the menu item";
  }

  // The captures run on worker threads, so all of them must have finished before the loop below
  // shows their alerts.
  background_jobs().wait_idle();
  // Two capture shortcuts, each pressed through the table and through the menu, make four alerts.
  // The answers are queued before the message loop runs, as each alert waits for one.
  for (int i = 0; i < 4; ++i)
    testing::answer_alert("OK");
  testing::run_until_idle();
  EXPECT_EQ(script().shown_alerts().size(), 4u);
}

}  // namespace
}  // namespace orbitnest::mac
