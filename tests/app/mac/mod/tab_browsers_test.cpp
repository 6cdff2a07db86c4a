// Windows, tabs and their engine browsers on the test engine: the layout of the window, which
// engine views show, browsers bound to their tabs or closed when nobody wants them, close
// reports of replaced browsers, page events reaching the tab and the history, closing and
// reopening tabs, quitting and losing the engine.

#include "app/mac/mod/tab_browsers.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cef_app/handler/display_handler.h"
#include "app/cef_app/handler/error_page.h"
#include "app/cef_app/handler/ob_client.h"
#include "app/mac/mod/action_table.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/application.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/engine_status.h"
#include "app/mac/mod/escape_chain.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/overlays/full_screen_notice_view.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/popup_window_chrome.h"
#include "app/mac/window/split_divider_view.h"
#include "core/config/app_config.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/store_file.h"
#include "core/privacy/runtime_privacy_config.h"
#include "core/state/session_snapshot.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/app/window_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using appkit::NSRect;
using config::SidebarPosition;

// Pointer moves go through the browser's own application object, as in the program.
const bool kApplicationInstalled = (ObApplication::shared_application(), true);

class TabBrowsers : public testing::WindowTest {
 protected:
  void TearDown() override {
    set_engine_probe_for_testing({});
    reset_popup_windows_for_testing();
    WindowTest::TearDown();
  }
  static void save_config(const std::function<void(config::AppConfig&)>& change) {
    config::AppConfig config;
    change(config);
    ASSERT_TRUE(config.save());
  }
  // A window whose first tab shows `url` with its browser bound.
  WindowId open_window(const std::string& url = "https://one.test/", bool restore = true) {
    create_browser_window(false, url, restore);
    testing::run_until_idle();
    return ACTIVE_WINDOW_ID;
  }
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  static std::uint64_t active_tab(WindowId id = 1) {
    return window(id)->store.active_tab_id().value_or(0);
  }
  static std::shared_ptr<cef::Browser> browser_of(std::uint64_t tab, WindowId id = 1) {
    auto ui = window(id);
    auto found = ui->tab_browsers.find(tab);
    return found == ui->tab_browsers.end() ? nullptr : found->second;
  }
  static appkit::NSView* view_of(const std::shared_ptr<cef::Browser>& browser) {
    return browser->get_host()->get_window_handle();
  }
  // Puts the tab to sleep as the sleep command does: the browser leaves the window first, then
  // it is closed by force.
  static void sleep_tab(std::uint64_t tab, WindowId id = 1) {
    std::shared_ptr<cef::Browser> browser;
    {
      auto ui = window(id);
      browser = ui->tab_browsers.at(tab);
      ui->tab_browsers.erase(tab);
      ui->store.mark_tab_sleeping(tab);
    }
    browser->get_host()->close_browser(true);
  }
  std::vector<std::string> calls(const std::shared_ptr<cef::Browser>& browser) {
    return engine_.engine().calls(browser);
  }
  // Closes the tab as the user does, its page asking before it unloads and the user answering.
  std::shared_ptr<cef::testing::DialogAnswer> close_asking(std::uint64_t tab,
                                                           const std::string& answer) {
    auto question = engine_.engine().arm_before_unload(browser_of(tab), "Leave?");
    testing::answer_alert(answer);
    close_tab(tab);
    testing::run_until_idle();
    return question;
  }

  // A native popup window that `opener` opened, its browser made as the engine makes it.
  static std::uint64_t open_popup(std::uint64_t opener, std::int32_t engine_popup_id = 1) {
    const auto host = prepare_native_popup_window(opener, engine_popup_id, "https://popup.test/",
                                                  true, 400, true, 300);
    if (!host)
      return 0;
    cef::BrowserHost::create_browser({.width = 400, .height = 266},
                                     std::make_shared<cef_app::handler::ObClient>(
                                         nullptr, shared_privacy_cfg(), host->target_tab_id),
                                     "https://popup.test/", {}, nullptr);
    testing::run_until_idle();
    return host->target_tab_id;
  }
  static appkit::NSWindow* key_window() { return appkit::NSApplication::shared().key_window(); }
  // Runs an action of the window's action table as its menu item does.
  static void act(std::string_view selector, WindowId id) {
    const ActionEntry* entry = find_action(selector);
    ASSERT_NE(entry, nullptr) << selector;
    if (entry->activation == Activation::yes)
      ACTIVE_WINDOW_ID = id;
    entry->run({id, nullptr});
  }

  testing::TestEngineScope engine_{{.close_on_request = true}};
};

TEST_F(TabBrowsers, LayoutFollowsThePositionTheSwitchesAndTheWindowSize) {
  struct Case {
    const char* name;
    SidebarPosition position;
    std::uint16_t sidebar_width;
    bool bookmarks_bar;
    bool drawer;
    appkit::NSSize size;
    NSRect toolbar;
    NSRect page;
    NSRect sidebar;  // empty: hidden
  };
  const Case cases[] = {
      {"left", SidebarPosition::Left, 240, false, false, {1380, 860},
       {240, 0, 1140, 50}, {240, 50, 1140, 810}, {0, 0, 240, 860}},
      {"narrow width clamps to 190", SidebarPosition::Left, 100, false, false, {1380, 860},
       {190, 0, 1190, 50}, {190, 50, 1190, 810}, {0, 0, 190, 860}},
      {"wide width clamps to 320", SidebarPosition::Right, 500, false, false, {1380, 860},
       {0, 0, 1060, 50}, {0, 50, 1060, 810}, {1060, 0, 320, 860}},
      {"top with bookmarks bar and drawer", SidebarPosition::Top, 240, true, true, {1380, 860},
       {0, 40, 1380, 50}, {0, 120, 1020, 740}, {}},
      {"left at the minimum size", SidebarPosition::Left, 240, false, true, {880, 580},
       {240, 0, 640, 50}, {240, 50, 280, 530}, {0, 0, 240, 580}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::clean_window_state();
    save_config([&](config::AppConfig& config) {
      config.sidebar_position = c.position;
      config.sidebar_width_px = c.sidebar_width;
    });
    const WindowId id = open_window();
    {
      auto ui = window(id);
      ui->store.bookmarks_bar_open = c.bookmarks_bar;
      ui->store.agent_drawer_open = c.drawer;
    }
    const auto ns_window = window(id)->window;
    ns_window->set_content_size({c.size.width, c.size.height + 1});
    ns_window->set_content_size(c.size);  // the window's delegate lays it out again
    auto ui = window(id);
    EXPECT_EQ(ui->toolbar->root->frame(), c.toolbar);
    EXPECT_EQ(ui->web_container->frame(), c.page);
    EXPECT_EQ(ui->web_viewport_rect(), c.page);
    EXPECT_EQ(ui->sidebar->root->is_hidden(), c.sidebar.width == 0);
    if (c.sidebar.width != 0) {
      EXPECT_EQ(ui->sidebar->root->frame(), c.sidebar);
    }
    // The page's view fills the page area.
    const std::uint64_t tab = ui->store.active_tab_id().value();
    EXPECT_EQ(ui->tab_browsers.at(tab)->get_host()->get_window_handle()->frame(),
              (NSRect{0, 0, c.page.width, c.page.height}));
  }
}

TEST_F(TabBrowsers, FirstWindowFollowsTheStartUpChoiceAndOpensTheSidebarUnlessOnTop) {
  save_config([](config::AppConfig& config) {
    config.sidebar_position = SidebarPosition::Left;
    config.startup_behavior = config::StartupBehavior::Homepage;
    config.homepage_url = "  example.com ";
  });
  create_browser_window(false, std::nullopt, true);  // the first window of a run
  testing::run_until_idle();
  {
    auto ui = window(1);
    EXPECT_TRUE(ui->store.sidebar_open);
    EXPECT_EQ(ui->store.active_tab()->url, "https://example.com");
  }
  create_browser_window(false, std::nullopt, false);  // a later new window
  create_browser_window(true, std::nullopt, false);   // a private one
  testing::run_until_idle();
  EXPECT_EQ(window(2)->store.active_tab()->url, "ob://newtab");
  EXPECT_EQ(window(3)->store.active_tab()->url, "ob://newtab");
  EXPECT_EQ(window(3)->window->title, "New Tab | orbitnest [Private]");
  // Each new window sits 28 points right of and below the window that was active.
  const NSRect first = window(1)->window->frame();
  const NSRect second = window(2)->window->frame();
  EXPECT_EQ(second.x, first.x + 28);
  EXPECT_EQ(second.y, first.y - 28);

  // The restore choice with no saved session: a default store, the sidebar still open.
  testing::clean_window_state();
  save_config([](config::AppConfig& config) { config.sidebar_position = SidebarPosition::Right; });
  create_browser_window(false, std::nullopt, true);
  testing::run_until_idle();
  EXPECT_TRUE(window(1)->store.sidebar_open);
  EXPECT_EQ(window(1)->store.active_tab()->url, "ob://newtab");
}

TEST_F(TabBrowsers, SplitPanesStayInsideTheWindowAndFullScreenGoesToTheTabThatAsked) {
  const WindowId id = open_window("https://left.test/");
  const std::uint64_t left = active_tab(id);
  open_url_in_new_tab("https://right.test/", true);
  testing::run_until_idle();
  const std::uint64_t right = window(id)->store.tabs.back().id;
  auto left_browser = browser_of(left);
  auto right_browser = browser_of(right);
  struct Case {
    double container_width;
    double ratio;
    NSRect left;
    std::optional<NSRect> right;  // none: hidden
  };
  const Case cases[] = {
      {1000, 0.5, {0, 0, 497, 600}, NSRect{503, 0, 497, 600}},
      {1000, 0.9, {0, 0, 745, 600}, NSRect{751, 0, 249, 600}},   // ratio held to 0.75
      {400, 0.75, {0, 0, 214, 600}, NSRect{220, 0, 180, 600}},   // both panes fit
      {399, 0.5, {0, 0, 399, 600}, std::nullopt},                 // too narrow to split
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.container_width);
    auto ui = window(id);
    ui->store.active_space()->split_tab_id = right;
    ui->store.active_space()->split_ratio = c.ratio;
    ui->web_container->set_frame({240, 50, c.container_width, 600});
    ui->sync_browser_views();
    EXPECT_EQ(view_of(left_browser)->frame(), c.left);
    EXPECT_EQ(view_of(right_browser)->is_hidden(), !c.right.has_value());
    if (c.right) {
      EXPECT_EQ(view_of(right_browser)->frame(), *c.right);
    }
    EXPECT_EQ(ui->split_divider->is_hidden(), !c.right.has_value());
  }
  // The split partner's page goes full screen: it alone fills the page area.
  engine_.engine().fire_fullscreen(right_browser, true);
  {
    auto ui = window(id);
    EXPECT_TRUE(ui->page_fullscreen);
    EXPECT_EQ(ui->web_container->frame(), (NSRect{0, 0, 1380, 860}));
    EXPECT_EQ(view_of(right_browser)->frame(), (NSRect{0, 0, 1380, 860}));
    EXPECT_TRUE(view_of(left_browser)->is_hidden());
    EXPECT_TRUE(ui->toolbar->root->is_hidden());
  }
  engine_.engine().fire_fullscreen(left_browser, false);  // not the one that asked
  EXPECT_TRUE(window(id)->page_fullscreen);
  engine_.engine().fire_fullscreen(right_browser, false);
  EXPECT_FALSE(window(id)->page_fullscreen);
  EXPECT_FALSE(view_of(left_browser)->is_hidden());
}

// Each time a page takes the whole window, the browser says so in a notice of its own: which
// site holds the window and how to leave. The notice goes after a few seconds, or at once when
// the page leaves full screen (Escape), and comes again at the next entry, whose time an
// earlier entry's timer does not cut short.
TEST_F(TabBrowsers, APageEnteringFullScreenBringsTheBrowsersNoticeEachTime) {
  const WindowId id = open_window("https://www.video.test/watch?v=1");
  auto browser = browser_of(active_tab(id));
  auto& engine = engine_.engine();
  auto shown = [&] {
    auto ui = window(id);
    return ui->full_screen_notice != nullptr && ui->full_screen_notice->shown();
  };
  EXPECT_FALSE(shown());
  engine.fire_fullscreen(browser, true);
  ASSERT_TRUE(shown());
  {
    auto ui = window(id);
    const overlays::FullScreenNoticeView& notice = *ui->full_screen_notice;
    EXPECT_EQ(notice.holder_label->string_value(), "video.test is now full screen");
    EXPECT_EQ(notice.exit_label->string_value(), "Press Esc to exit full screen");
    // Over the page, which now fills the window, in its top middle.
    EXPECT_EQ(notice.window->parent_window(), ui->window.get());
    const NSRect frame = notice.window->frame();
    const NSRect content = ui->window->content_rect();
    EXPECT_NEAR(frame.x + frame.width / 2, content.x + content.width / 2, 1);
  }
  engine.advance_clock(kFullScreenNoticeMs - 100);
  EXPECT_TRUE(shown());
  engine.advance_clock(200);
  EXPECT_FALSE(shown());

  // Again: the page leaves and comes back; the first showing's timer leaves the second alone.
  engine.fire_fullscreen(browser, false);
  engine.fire_fullscreen(browser, true);
  EXPECT_TRUE(shown());
  engine.advance_clock(kFullScreenNoticeMs / 2);
  engine.fire_fullscreen(browser, false);
  EXPECT_FALSE(shown()) << "leaving full screen takes the notice away";
  engine.fire_fullscreen(browser, true);
  engine.advance_clock(kFullScreenNoticeMs / 2 + 100);
  EXPECT_TRUE(shown());

  // Escape leaves full screen and takes the notice with it.
  ASSERT_TRUE(run_escape_chain(ui_for_id(id)));
  EXPECT_FALSE(window(id)->page_fullscreen);
  EXPECT_FALSE(shown());
}

TEST_F(TabBrowsers, ALateCloseReportOfASleptTabsOldBrowserLeavesItsNewOne) {
  const WindowId id = open_window("https://a.test/");
  open_url_in_new_tab("https://b.test/", false);
  testing::run_until_idle();
  const std::uint64_t tab = window(id)->store.tabs.front().id;
  auto old_browser = browser_of(tab);
  // The sleep asks for the close; the engine reports it only later.
  {
    auto ui = window(id);
    ui->tab_browsers.erase(tab);
    ui->store.mark_tab_sleeping(tab);
  }
  activate_tab(tab);  // woken at once: a new browser
  testing::run_until_idle();
  auto new_browser = browser_of(tab);
  ASSERT_TRUE(new_browser);
  ASSERT_FALSE(new_browser->is_same(old_browser));
  engine_.engine().fire_close(old_browser);
  auto ui = window(id);
  ASSERT_NE(ui->store.tab(tab), nullptr) << "the tab stays";
  EXPECT_TRUE(ui->tab_browsers.at(tab)->is_same(new_browser));
  EXPECT_TRUE(ui->browsers_by_engine_id.contains(new_browser->get_identifier()));
  EXPECT_FALSE(ui->browsers_by_engine_id.contains(old_browser->get_identifier()));
}

TEST_F(TabBrowsers, BrowsersArrivingLateAreClosedOrLoadTheLatestAddress) {
  const WindowId id = open_window("https://a.test/");

  // A tab put to sleep while its browser is being made: the browser is closed when it comes.
  std::uint64_t sleeper = 0;
  std::uint64_t navigated = 0;
  {
    auto ui = window(id);
    sleeper = ui->store.create_tab(std::nullopt, "https://sleep.test/", false);
    navigated = ui->store.create_tab(std::nullopt, "https://first.test/", false);
    ui->pending_browser_tabs.insert(sleeper);
    ui->pending_browser_tabs.insert(navigated);
  }
  load_url_in_tab(navigated, "https://latest.test/");
  EXPECT_EQ(window(id)->pending_navigations.at(navigated), "https://latest.test/");
  EXPECT_EQ(window(id)->store.tab(navigated)->url, "https://latest.test/");
  window(id)->store.mark_tab_sleeping(sleeper);
  // The browsers the window asked for arrive, made for the tabs' first addresses.
  spawn_cef_browser_for_tab(sleeper, "https://sleep.test/", config::ThemeMode::Dark, nullptr,
                            nullptr, nullptr, 800, 600);
  spawn_cef_browser_for_tab(navigated, "https://first.test/", config::ThemeMode::Dark, nullptr,
                            nullptr, nullptr, 800, 600);
  testing::run_until_idle();
  const auto browsers = testing::created_browsers();
  auto sleeper_browser = browsers.at(browsers.size() - 2);
  auto navigated_browser = browsers.back();
  EXPECT_EQ(calls(sleeper_browser), std::vector<std::string>{"close_browser force"});
  auto ui = window(id);
  EXPECT_FALSE(ui->tab_browsers.contains(sleeper));
  EXPECT_TRUE(ui->store.tab(sleeper)->sleeping);
  EXPECT_TRUE(ui->tab_browsers.contains(navigated));
  EXPECT_EQ(engine_.engine().calls_named(navigated_browser, "load_url"),
            std::vector<std::string>{"https://latest.test/"});
}

TEST_F(TabBrowsers, ClosingLetsThePageAskAndOnlyAnEmptiedActiveSpaceGetsANewTab) {
  const WindowId id = open_window("https://a.test/");
  const std::uint64_t only = active_tab(id);
  auto page = browser_of(only);
  EXPECT_TRUE(close_asking(only, "Leave")->answered) << "the page was asked";
  EXPECT_EQ(engine_.engine().calls_named(page, "close_browser"), std::vector<std::string>{""});
  {
    auto ui = window(id);
    ASSERT_EQ(ui->store.tabs.size(), 1u) << "a new-tab page replaced the space's last tab";
    EXPECT_EQ(ui->store.tabs[0].url, "ob://newtab");
    EXPECT_EQ(ui->store.closed_tabs.back().url, "https://a.test/");
  }
  // Stale ids do nothing.
  const std::size_t browsers_before = testing::created_browsers().size();
  close_tab(424242);
  activate_tab(424242);
  testing::run_until_idle();
  EXPECT_EQ(window(id)->store.tabs.size(), 1u);
  EXPECT_EQ(testing::created_browsers().size(), browsers_before);

  // Emptying a space that is not the active one opens nothing.
  std::uint64_t elsewhere = 0;
  {
    auto ui = window(id);
    elsewhere = ui->store.create_tab(2, "https://work.test/", false);
  }
  close_tab(elsewhere);
  testing::run_until_idle();
  EXPECT_EQ(window(id)->store.tabs.size(), 1u);
  EXPECT_TRUE(window(id)->store.space(2)->tab_ids.empty());
}

// A live page may ask before it goes, so the close finishes with the engine's report; the omnibar
// and the hover line are done with at once, and the tab shown next takes the keyboard.
TEST_F(TabBrowsers, ClosingALiveTabEndsOmnibarEditingAndTheNextTabTakesTheKeyboard) {
  const WindowId id = open_window("https://a.test/");
  const std::uint64_t first = active_tab(id);
  open_url_in_space_in_window(id, std::nullopt, "https://b.test/", false);
  testing::run_until_idle();
  const std::uint64_t second = active_tab(id);
  ASSERT_NE(second, first);
  auto first_page = browser_of(first);
  ASSERT_NE(first_page, nullptr);
  ASSERT_NE(browser_of(second), nullptr);
  {
    auto ui = window(id);
    ui->omnibar_editing = true;
    ui->selected_suggestion = 0;
    ui->hover_url = "https://link.test/";
  }
  engine_.engine().clear_calls(first_page);
  close_tab(second);
  testing::run_until_idle();
  {
    auto ui = window(id);
    EXPECT_EQ(ui->store.tab(second), nullptr);
    EXPECT_EQ(ui->store.active_tab_id(), first);
    EXPECT_FALSE(ui->omnibar_editing);
    EXPECT_EQ(ui->selected_suggestion, std::nullopt);
    EXPECT_EQ(ui->hover_url, "");
  }
  EXPECT_EQ(engine_.engine().calls_named(first_page, "set_focus"),
            std::vector<std::string>{"1"});
}

TEST_F(TabBrowsers, ReopenedTabsCarryTheirSpacesOverrides) {
  const WindowId id = open_window("https://a.test/");
  {
    auto ui = window(id);
    ui->store.active_space()->shield_enabled = false;
    ui->store.active_space()->user_agent_override = " Agent/1 ";
  }
  open_url_in_new_tab("https://b.test/", false);
  testing::run_until_idle();
  const std::uint64_t closing = active_tab(id);
  close_tab(closing);
  testing::run_until_idle();
  reopen_closed_tab();
  const std::uint64_t reopened = active_tab(id);
  ASSERT_NE(reopened, closing);
  EXPECT_EQ(window(id)->store.tab(reopened)->url, "https://b.test/");
  shared_privacy_cfg()->with_read([&](const privacy::RuntimePrivacyConfig& config) {
    EXPECT_EQ(config.tab_shield_overrides.at(reopened), false);
    EXPECT_EQ(config.tab_user_agents.at(reopened), "Agent/1");
  });
  testing::run_until_idle();
  EXPECT_TRUE(browser_of(reopened));
  // So does the peek of a link in that space.
  open_link_in_peek("https://peek.test/");
  shared_privacy_cfg()->with_read([&](const privacy::RuntimePrivacyConfig& config) {
    EXPECT_EQ(config.tab_shield_overrides.at(kPeekTabId), false);
    EXPECT_EQ(config.tab_user_agents.at(kPeekTabId), "Agent/1");
  });
}

TEST_F(TabBrowsers, ActivatingTheSplitPaneOfAnotherSpaceSwapsItsPanes) {
  const WindowId id = open_window("https://a.test/");
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  {
    auto ui = window(id);
    x = ui->store.create_tab(2, "https://x.test/", false);
    y = ui->store.create_tab(2, "https://y.test/", false);
    ui->store.space_mut(2)->active_tab_id = x;
    ui->store.space_mut(2)->split_tab_id = y;
  }
  activate_tab(y);
  testing::run_until_idle();
  auto ui = window(id);
  EXPECT_EQ(ui->store.active_space_id, 2u);
  EXPECT_EQ(ui->store.active_space()->active_tab_id, y);
  EXPECT_EQ(ui->store.active_space()->split_tab_id, x);
  EXPECT_TRUE(ui->tab_browsers.contains(x) && ui->tab_browsers.contains(y))
      << "both panes get their pages";
}

// A link a page opens elsewhere becomes a tab beside it only when the user's gesture opened it;
// one of the page's own script is taken and dropped.
TEST_F(TabBrowsers, ALinkOpensElsewhereOnlyFromTheUsersGesture) {
  const WindowId id = open_window();
  const auto page = browser_of(active_tab(id), id);
  ASSERT_NE(page, nullptr);
  const std::size_t tabs = window(id)->store.tabs.size();
  EXPECT_TRUE(engine_.engine().fire_open_url_from_tab(page, "https://scripted.test/",
                                                      cef::WindowOpenDisposition::new_window,
                                                      false));
  testing::run_until_idle();
  EXPECT_EQ(window(id)->store.tabs.size(), tabs);
  EXPECT_TRUE(engine_.engine().fire_open_url_from_tab(
      page, "https://clicked.test/", cef::WindowOpenDisposition::new_background_tab, true));
  testing::run_until_idle();
  EXPECT_EQ(window(id)->store.tabs.size(), tabs + 1);
}

TEST_F(TabBrowsers, PageEventsReachTheTabAndEveryWindowsHistoryKeepsEveryVisit) {
  const WindowId first = open_window("https://a.test/");
  const WindowId second = open_window("https://b.test/", false);
  auto a = browser_of(active_tab(first), first);
  auto b = browser_of(active_tab(second), second);
  engine_.engine().fire_navigation(a, "https://a.test/one", 200, "  ");
  // The second window's copy missed the first window's visit (it was busy at that moment).
  window(second)->history = {};
  engine_.engine().fire_navigation(b, "https://b.test/two", 200, "Two");
  const auto saved = persistence::HistoryStore::load();
  std::vector<std::string> urls;
  for (const auto& entry : saved.entries)
    urls.push_back(entry.url);
  EXPECT_NE(std::find(urls.begin(), urls.end(), "https://a.test/one"), urls.end());
  EXPECT_NE(std::find(urls.begin(), urls.end(), "https://b.test/two"), urls.end());
  EXPECT_EQ(window(first)->history.entries.size(), saved.entries.size()) << "shared at once";
  // A blank title reads "New Tab"; closing the second window keeps every visit.
  EXPECT_EQ(window(first)->store.active_tab()->title, "New Tab");
  // Nor does it drop a bookmark the first window made while its own copy missed it.
  {
    auto ui = window(first);
    ui->bookmarks.toggle("https://a.test/one", "One");
    ASSERT_TRUE(ui->bookmarks.save());
  }
  close_window_by_id(second);
  testing::run_until_idle();
  EXPECT_EQ(persistence::HistoryStore::load().entries.size(), saved.entries.size());
  EXPECT_TRUE(persistence::BookmarkStore::load().is_bookmarked("https://a.test/one"));

  // Status texts of the active tab reach the hover bar; the progress rounds.
  engine_.engine().fire_status_message(a, " https://link.test/ ");
  EXPECT_EQ(window(first)->hover_url, "https://link.test/");
  engine_.engine().fire_loading_progress(a, 0.126);
  EXPECT_EQ(window(first)->store.active_tab()->load_progress, 13);
  EXPECT_EQ(cef_app::handler::progress_percent(1.5), 100);
  // Only http, https and data icons are fetched.
  engine_.engine().fire_favicon_urls(a, {"ftp://a.test/i.png", "https://a.test/i.png"});
  EXPECT_TRUE(engine_.engine().calls_named(a, "download_image").empty());
  engine_.engine().fire_favicon_urls(a, {"HTTPS://a.test/i.png"});
  EXPECT_EQ(engine_.engine().calls_named(a, "download_image"),
            std::vector<std::string>{"HTTPS://a.test/i.png"});
}

TEST_F(TabBrowsers, TheLinkAddressGoesWhenThePointerOrThePageLeavesTheLink) {
  ASSERT_TRUE(kApplicationInstalled);
  const WindowId id = open_window("https://a.test/");
  auto page = browser_of(active_tab(id));
  const auto shown = [&] { return window(id)->hover_status->window->is_visible(); };
  const auto move_to = [&](appkit::NSView& view, double x, double y) {
    testing::move_mouse(*view.window(), view.convert_point_to_view({x, y}, nullptr));
  };
  appkit::NSView& page_view = *view_of(page);
  appkit::NSView& toolbar = *window(id)->toolbar->root;
  const auto hover = [&] {
    engine_.engine().fire_status_message(page, "https://link.test/");
    ASSERT_TRUE(shown());
  };

  // The page reports no link under the pointer.
  hover();
  engine_.engine().fire_status_message(page, "");
  EXPECT_FALSE(shown());
  // The pointer moves inside the page, then out of it onto the toolbar.
  hover();
  move_to(page_view, 20, 20);
  EXPECT_TRUE(shown()) << "still over the page";
  move_to(toolbar, 20, 20);
  EXPECT_FALSE(shown());
  EXPECT_EQ(window(id)->hover_url, "");
  // Back onto the same link the page reports nothing new (it never saw the pointer go): the
  // address shows again, until the page reports another.
  move_to(page_view, 20, 20);
  EXPECT_TRUE(shown());
  engine_.engine().fire_status_message(page, "");
  EXPECT_FALSE(shown());
  move_to(toolbar, 20, 20);
  move_to(page_view, 20, 20);
  EXPECT_FALSE(shown()) << "nothing was left behind";
  // Out of the window altogether.
  hover();
  move_to(page_view, -40, -40);
  EXPECT_FALSE(shown());
  // The page goes on to another address, or starts loading again.
  hover();
  engine_.engine().fire_address(page, "https://a.test/next");
  EXPECT_FALSE(shown());
  hover();
  move_to(toolbar, 20, 20);
  engine_.engine().fire_address(page, "https://a.test/third");
  move_to(page_view, 20, 20);
  EXPECT_FALSE(shown()) << "the link of the page before is not shown on the next";
  engine_.engine().fire_loading_state(page, false, true, false);
  hover();
  engine_.engine().fire_loading_state(page, true, true, false);
  EXPECT_FALSE(shown());
  EXPECT_EQ(window(id)->hover_url, "");
}

// The link address is the tab's whose page reported it: a tab the page opens in front, or any
// other tab that comes to show in its place, starts without it.
TEST_F(TabBrowsers, TheLinkAddressStaysWithTheTabWhosePageReportedIt) {
  ASSERT_TRUE(kApplicationInstalled);
  const WindowId id = open_window("https://a.test/");
  const std::uint64_t first = active_tab(id);
  auto page = browser_of(first);
  const auto shown = [&] { return window(id)->hover_status->window->is_visible(); };

  // A link with target=_blank, clicked: its page opens in a tab of its own, in front.
  engine_.engine().fire_status_message(page, "https://a.test/blank-target");
  ASSERT_TRUE(shown());
  ASSERT_NE(engine_.engine().fire_popup(page, {.url = "https://opened.test/"}), nullptr);
  testing::run_until_idle();
  const std::uint64_t opened = active_tab(id);
  ASSERT_NE(opened, first);
  EXPECT_FALSE(shown());
  EXPECT_EQ(window(id)->hover_url, "");

  // The opened tab's own links show; the tab left behind reports to no one.
  auto opened_page = browser_of(opened);
  ASSERT_NE(opened_page, nullptr);
  engine_.engine().fire_status_message(page, "https://a.test/behind");
  EXPECT_FALSE(shown());
  engine_.engine().fire_status_message(opened_page, "https://opened.test/link");
  EXPECT_TRUE(shown());

  // Another tab chosen by any way at all leaves the address behind with its tab.
  {
    auto ui = window(id);
    ui->store.active_space()->active_tab_id = first;
    ui->refresh_all();
  }
  EXPECT_FALSE(shown());
  EXPECT_EQ(window(id)->hover_url, "");
}

TEST_F(TabBrowsers, AFailedLoadShowsTheErrorPageAndKeepsItsAddress) {
  EXPECT_EQ(cef_app::handler::escape_html(R"(<a href="x">&'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;");
  const WindowId id = open_window("https://a.test/");
  const std::uint64_t tab = active_tab(id);
  auto page = browser_of(tab);
  engine_.engine().clear_calls(page);
  engine_.engine().fire_failed_navigation(page, "https://down.test/<x>", -105,
                                          "ERR_NAME_NOT_RESOLVED");
  const auto loads = engine_.engine().calls_named(page, "load_url");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0], cef_app::handler::error_page_data_url("https://down.test/<x>",
                                                            "ERR_NAME_NOT_RESOLVED", -105));
  EXPECT_NE(cef_app::handler::error_page_html("https://down.test/<x>", "E", -105)
                .find("<code>https://down.test/&lt;x&gt;</code>"),
            std::string::npos);
  engine_.engine().fire_navigation(page, loads[0], 200, "Failed to load");
  EXPECT_EQ(window(id)->store.tab(tab)->url, "https://down.test/<x>");
  EXPECT_EQ(window(id)->store.tab(tab)->title, "Failed to load");
  engine_.engine().clear_calls(page);
  reload_tab(tab, false);
  EXPECT_EQ(engine_.engine().calls_named(page, "load_url"),
            std::vector<std::string>{"https://down.test/<x>"});
  // An aborted load leaves the page alone.
  engine_.engine().clear_calls(page);
  engine_.engine().fire_failed_navigation(page, "https://stop.test/", -3, "ERR_ABORTED");
  EXPECT_TRUE(engine_.engine().calls_named(page, "load_url").empty());
}

TEST_F(TabBrowsers, QuittingSavesTheActiveWindowsSessionOnce) {
  const WindowId first = open_window("https://first.test/");
  const WindowId second = open_window("https://second.test/", false);
  ASSERT_EQ(second, 2u);
  ACTIVE_WINDOW_ID = first;
  begin_shutdown();
  testing::run_until_idle();
  EXPECT_TRUE(no_windows_open());
  EXPECT_GE(engine_.engine().quit_requests(), 1);
  mac::flush_session_saves();
  auto snapshot = state::SessionSnapshot::load();
  ASSERT_TRUE(snapshot);
  auto store = state::BrowserStore::from_session_snapshot(*snapshot);
  ASSERT_EQ(store.tabs.size(), 1u);
  EXPECT_EQ(store.tabs[0].url, "https://first.test/");
}

TEST_F(TabBrowsers, AnEngineThatGoesAwayLeavesTheTabsAndTheWindowSaysSo) {
  const WindowId id = open_window("https://a.test/");
  open_url_in_new_tab("https://b.test/", false);
  testing::run_until_idle();
  mac::flush_session_saves();
  const std::string session_before =
      testing::read_file(*persistence::data_file_path("session.json"));
  set_engine_probe_for_testing([] { return false; });
  engine_.engine().fire_engine_lost();
  std::uint64_t shown = 0;
  {
    auto ui = window(id);
    EXPECT_EQ(ui->store.tabs.size(), 2u);
    EXPECT_TRUE(ui->tab_browsers.empty());
    EXPECT_EQ(ui->status_toast, std::string(kEngineStoppedMessage));
    // The page area says so too, for as long as no page shows there.
    ASSERT_NE(engine_notice_in(*ui->web_container), nullptr);
    EXPECT_FALSE(engine_notice_in(*ui->web_container)->is_hidden_or_has_hidden_ancestor());
    shown = ui->store.active_tab_id().value_or(0);
  }
  mac::flush_session_saves();
  EXPECT_EQ(testing::read_file(*persistence::data_file_path("session.json")), session_before);

  // Once the tab in sight has a page again, the notice goes.
  set_engine_probe_for_testing({});
  ensure_tab_browser_spawned(shown);
  testing::run_until_idle();
  auto ui = window(id);
  EXPECT_TRUE(ui->tab_browsers.contains(shown));
  EXPECT_EQ(engine_notice_in(*ui->web_container), nullptr);
}

// A tab whose page chose to stay when it was closed is an open tab like any other: its page
// stays bound to it, and an engine that goes away later leaves it as it leaves every tab.
TEST_F(TabBrowsers, ATabWhosePageStaysKeepsItAndIsNoLongerClosing) {
  const WindowId id = open_window("https://a.test/");
  const std::uint64_t tab = active_tab(id);
  auto page = browser_of(tab);
  EXPECT_TRUE(close_asking(tab, "Stay")->answered);
  {
    auto ui = window(id);
    ASSERT_NE(ui->store.tab(tab), nullptr);
    ASSERT_TRUE(ui->tab_browsers.contains(tab));
    EXPECT_TRUE(ui->tab_browsers.at(tab)->is_same(page));
    EXPECT_TRUE(ui->store.closed_tabs.empty());
  }
  set_engine_probe_for_testing([] { return false; });
  engine_.engine().fire_engine_lost();
  auto ui = window(id);
  EXPECT_NE(ui->store.tab(tab), nullptr) << "not taken for a close the user asked for";
  EXPECT_TRUE(ui->store.closed_tabs.empty());
}

// Only the person's gesture opens a tab or a window: what a page opens without one is refused,
// whatever the engine let it do, and its address opens nowhere else either.
TEST_F(TabBrowsers, APageOpensNoTabOrWindowWithoutTheUsersGesture) {
  const WindowId id = open_window();
  auto opener = browser_of(active_tab(id), id);
  ASSERT_NE(opener, nullptr);
  cef::PopupFeatures sized;
  sized.width = sized.height = 400;
  sized.width_set = sized.height_set = sized.is_popup = true;
  const cef::testing::PopupRequest without_gesture[] = {
      {.url = "https://tab.test/", .user_gesture = false},
      {.url = "https://background.test/",
       .disposition = cef::WindowOpenDisposition::new_background_tab,
       .user_gesture = false},
      {.url = "https://window.test/",
       .disposition = cef::WindowOpenDisposition::new_popup,
       .user_gesture = false,
       .features = sized},
  };
  for (const auto& request : without_gesture) {
    SCOPED_TRACE(request.url);
    EXPECT_EQ(engine_.engine().fire_popup(opener, request), nullptr);
    testing::run_until_idle();
    EXPECT_EQ(window(id)->store.tabs.size(), 1u);
    EXPECT_EQ(popup_window_count(), 0u);
  }
  // The user's own opens as ever.
  EXPECT_NE(engine_.engine().fire_popup(opener, {.url = "https://tab.test/"}), nullptr);
  testing::run_until_idle();
  EXPECT_EQ(window(id)->store.tabs.size(), 2u);
}

TEST_F(TabBrowsers, APopupWindowWhosePageStaysCanBeClosedAgain) {
  struct ForgetPopups {
    ~ForgetPopups() { reset_popup_windows_for_testing(); }
  } forget_popups;
  const WindowId id = open_window("https://opener.test/");
  const auto host =
      prepare_native_popup_window(active_tab(id), 1, "https://popup.test/", true, 400, true, 300);
  ASSERT_TRUE(host);
  const std::uint64_t popup_id = host->target_tab_id;
  cef::BrowserHost::create_browser(
      {.width = 400, .height = 266},
      std::make_shared<cef_app::handler::ObClient>(nullptr, shared_privacy_cfg(), popup_id),
      "https://popup.test/", {}, nullptr);
  testing::run_until_idle();
  auto popup = popup_browser(popup_id);
  ASSERT_NE(popup, nullptr);

  engine_.engine().arm_before_unload(popup, "Unsaved");
  testing::answer_alert("Stay");
  close_popup_window(popup_id, false);
  testing::run_until_idle();
  ASSERT_EQ(popup_window_count(), 1u);
  EXPECT_TRUE(popup_browser(popup_id)->is_same(popup));

  engine_.engine().arm_before_unload(popup, "Unsaved");
  testing::answer_alert("Leave");
  close_popup_window(popup_id, false);
  testing::run_until_idle();
  EXPECT_EQ(popup_window_count(), 0u);
}

// A popup window comes to the front with its page taking the keyboard; Close Tab from the menu
// closes the popup in front, not a tab behind it; and the keyboard goes back to the opener's page,
// even when another window was used meanwhile.
TEST_F(TabBrowsers, APopupWindowTakesTheKeyboardAndGivesItBackToItsOpener) {
  const WindowId opener_window = open_window("https://opener.test/");
  const std::uint64_t opener = active_tab(opener_window);
  const WindowId other_window = open_window("https://other.test/");
  ASSERT_NE(other_window, opener_window);
  auto opener_page = browser_of(opener, opener_window);
  auto other_page = browser_of(active_tab(other_window), other_window);

  const std::uint64_t popup_id = open_popup(opener);
  ASSERT_NE(popup_id, 0u);
  auto popup = popup_browser(popup_id);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(key_window(), popup_window_chrome(popup_id)->window.get());
  EXPECT_EQ(active_key_popup_tab_id(), popup_id);
  EXPECT_EQ(engine_.engine().calls_named(popup, "set_focus"),
            std::vector<std::string>{"1"});

  engine_.engine().clear_calls(opener_page);
  engine_.engine().clear_calls(other_page);
  const std::size_t other_tabs = window(other_window)->store.tabs.size();
  act("closeActiveTabAction:", other_window);
  testing::run_until_idle();
  EXPECT_EQ(popup_window_count(), 0u);
  EXPECT_EQ(window(opener_window)->store.tabs.size(), 1u);
  EXPECT_EQ(window(other_window)->store.tabs.size(), other_tabs) << "the tab behind it stays";
  EXPECT_TRUE(engine_.engine().calls_named(other_page, "close_browser").empty());

  EXPECT_EQ(key_window(), window(opener_window)->window.get());
  EXPECT_EQ(ACTIVE_WINDOW_ID, opener_window);
  EXPECT_EQ(engine_.engine().calls_named(opener_page, "set_focus"),
            std::vector<std::string>{"1"});
  EXPECT_TRUE(engine_.engine().calls_named(other_page, "set_focus").empty());
}

TEST_F(TabBrowsers, AThemeChangeRestylesOpenPopupWindows) {
  save_config([](config::AppConfig& config) { config.theme_mode = config::ThemeMode::Dark; });
  const WindowId id = open_window("https://opener.test/");
  const std::uint64_t popup_id = open_popup(active_tab(id));
  ASSERT_NE(popup_id, 0u);
  on_popup_address_change(popup_id, "https://popup.test/page");
  const window::PopupWindowChrome* chrome = popup_window_chrome(popup_id);
  ASSERT_NE(chrome, nullptr);
  const auto colours = [&] {
    return std::vector<std::optional<appkit::CGColor>>{
        chrome->header->layer()->background_color, chrome->divider->layer()->background_color,
        chrome->web_container->layer()->background_color,
        chrome->url_label->text_color.transform(&appkit::NSColor::cg_color)};
  };
  const auto expected = [](const theme::Palette& p) {
    return std::vector<std::optional<appkit::CGColor>>{
        theme::ns_color(p.bg_chrome, 1).cg_color(), theme::ns_color(p.border, 1).cg_color(),
        theme::ns_color(p.bg_window, 1).cg_color(), theme::ns_color(p.text_primary, 1).cg_color()};
  };
  ASSERT_EQ(colours(), expected(theme::Palette::dark()));

  config::AppConfig light = window(id)->config;
  light.theme_mode = config::ThemeMode::Light;
  sync_config_across_windows(light, true);
  EXPECT_EQ(colours(), expected(theme::Palette::light()));
  EXPECT_EQ(chrome->window->background_color,
            std::optional(theme::window_background_color(config::ThemeMode::Light)));
  EXPECT_EQ(chrome->url_label->string_value(), "https://popup.test/page");
}

// A popup tab the engine gave up on goes again; a space it leaves empty gets a new-tab page.
TEST_F(TabBrowsers, AnAbortedPopupTabThatEmptiedItsSpaceLeavesANewTabPage) {
  const WindowId id = open_window("https://opener.test/");
  std::uint64_t empty_space = 0;
  {
    auto ui = window(id);
    empty_space = ui->store.create_space("Empty");
    ui->store.switch_space(empty_space);
  }
  // An opener no window holds any more: the popup tab lands in the active space.
  const auto host = prepare_popup_tab(987654, 3, "https://popup.test/", true);
  ASSERT_TRUE(host);
  const std::uint64_t popup_tab = host->target_tab_id;
  ASSERT_EQ(window(id)->store.space(empty_space)->tab_ids, std::vector<std::uint64_t>{popup_tab});

  on_popup_aborted(987654, 3);
  testing::run_until_idle();
  auto ui = window(id);
  EXPECT_EQ(ui->store.tab(popup_tab), nullptr);
  EXPECT_EQ(ui->store.active_space_id, empty_space);
  const auto& tabs = ui->store.space(empty_space)->tab_ids;
  ASSERT_EQ(tabs.size(), 1u) << "a new-tab page fills the space";
  EXPECT_EQ(ui->store.tab(tabs[0])->url, "ob://newtab");
  EXPECT_EQ(ui->store.active_tab_id(), tabs[0]);
  EXPECT_TRUE(ui->tab_browsers.contains(tabs[0]) || ui->pending_browser_tabs.contains(tabs[0]));
}

}  // namespace
}  // namespace orbitnest::mac
