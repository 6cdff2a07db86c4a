// Spaces and the link peek on Debian's Chromium with pages from a local server: a space whose
// isolation is switched on gives its tab a browser in a context of its own, whose cookies come
// back after the browser restarts with the saved session, and switching isolation off removes
// them; a tab moved into an isolated space gets its page made again there; the peek loads a link
// over the page and promotes it to a tab; each pane of a split lays its page out at its size.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/space_commands.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/tab_groups.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_id.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/adblock/ad_blocker.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/request_context.h"
#include "tests/app/page_eval.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;

testing::ScriptedResponse html(std::string title, std::string set_cookie = "") {
  testing::ScriptedResponse response;
  response.headers = {{"content-type", "text/html; charset=utf-8"},
                      {"cache-control", "no-store"}};
  if (!set_cookie.empty())
    response.headers.emplace_back("set-cookie", set_cookie);
  response.body = "<!DOCTYPE html><title>" + title + "</title><p>" + title;
  return response;
}

class SpacesOnChromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<testing::HttpTestServer>();
    server_->on("/set", html("Set", "flavour=oat; Path=/; Max-Age=3600"));
    server_->on("/show", html("Show"));
    server_->on("/peek", html("Peeked"));
    ASSERT_TRUE(cef::initialize(cef::MainArgs{{"orbitnest"}}, cef::Settings{.no_sandbox = true},
                                nullptr));
  }
  static void TearDownTestSuite() {
    cef::shutdown();
    reset_ui_statics_for_testing();
    server_.reset();
  }
  void SetUp() override {
    appkit::NSApplication::shared().reset_for_testing();
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
    SHARED_ADBLOCKER = std::make_shared<adblock::AdBlocker>();
    SHARED_PRIVACY = shared_privacy_cfg();
  }
  void TearDown() override { close_all_windows(); }

  static void close_all_windows() {
    for (const WindowId id : all_window_ids())
      close_window_by_id(id);
    testing::run_loop_until([] { return no_windows_open(); }, 20s);
    reset_ui_statics_for_testing();
  }
  static std::string url(std::string_view path) { return server_->url(path); }
  static BrowserUiCell::Lease window() { return ui_for_id(all_window_ids().at(0))->take(); }

  // The active tab's browser once it shows the address and has loaded.
  static std::shared_ptr<cef::Browser> loaded_active_browser(const std::string& address) {
    std::shared_ptr<cef::Browser> browser;
    testing::require_loop_until([&] {
      if (no_windows_open())
        return false;
      BrowserUiHandle handle = ui_for_id(all_window_ids().at(0));
      if (!handle || handle->is_taken())
        return false;
      auto ui = handle->take();
      const auto active = ui->store.active_tab_id();
      const state::TabMeta* tab = active ? ui->store.tab(*active) : nullptr;
      auto found = active ? ui->tab_browsers.find(*active) : ui->tab_browsers.end();
      if (tab == nullptr || tab->url != address || tab->loading || found == ui->tab_browsers.end())
        return false;
      browser = found->second;
      return true;
    }, "the active tab to load " + address, 30s);
    return browser;
  }
  static std::string last_cookie_header(std::string_view path) {
    std::string cookie = "(no request)";
    for (const auto& request : server_->requests())
      if (request.path() == path)
        cookie = request.header("cookie").value_or("");
    return cookie;
  }

  static std::unique_ptr<testing::HttpTestServer> server_;
};

std::unique_ptr<testing::HttpTestServer> SpacesOnChromium::server_;

TEST_F(SpacesOnChromium, IsolationGivesTheTabItsOwnCookiesThatOutliveARestartUntilSwitchedOff) {
  create_browser_window(false, url("/set"), false);
  auto before = loaded_active_browser(url("/set"));
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(before->get_host()->get_request_context()->is_global());

  // The tab's page moves into the space's own context and sets its cookie there.
  toggle_space_isolated(1);
  auto isolated = loaded_active_browser(url("/set"));
  ASSERT_NE(isolated, nullptr);
  EXPECT_FALSE(isolated->is_same(before));
  auto context = isolated->get_host()->get_request_context();
  ASSERT_FALSE(context->is_global());
  // A late load report of the closed browser may mark the tab loaded early: wait for the page.
  std::vector<cef::Cookie> cookies;
  ASSERT_TRUE(testing::run_loop_until([&] {
    auto found = context->get_cookie_manager()->get_cookies_for_url(url("/"));
    if (found)
      cookies = *found;
    return !cookies.empty();
  }, 10s));
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies.front().name, "flavour");

  // The next start: the session comes back with the space isolated and its cookie.
  close_all_windows();
  isolated.reset();
  context.reset();
  auto global = cef::RequestContext::get_global_context()->get_cookie_manager();
  ASSERT_TRUE(global->delete_cookies("", ""));
  create_browser_window(false, std::nullopt, true);
  ASSERT_TRUE(window()->store.space(1)->isolated);
  {
    auto ui = window();
    ui->store.create_tab(1, url("/show"), true);
  }
  switch_space(1);
  ASSERT_NE(loaded_active_browser(url("/show")), nullptr);
  // Every request now pauses for the request filter, so the page's request may reach the server
  // after the tab reports its address, and after a request of a browser the switch replaced:
  // wait for the isolated page's request.
  EXPECT_TRUE(testing::run_loop_until([] {
    for (const auto& request : server_->requests())
      if (request.path() == "/show" && request.header("cookie") == "flavour=oat")
        return true;
    return false;
  }, 10s)) << last_cookie_header("/show");

  // Switched off: the tab is back in the shared profile, without the cookie, and the space's
  // stored profile is gone.
  toggle_space_isolated(1);
  auto shared = loaded_active_browser(url("/show"));
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(shared->get_host()->get_request_context()->is_global());
  const auto profiles = *persistence::data_dir() / "space_profiles";
  std::error_code ignored;
  EXPECT_TRUE(std::filesystem::is_empty(profiles, ignored) || !std::filesystem::exists(profiles));
}

TEST_F(SpacesOnChromium, ATabMovedIntoAnIsolatedSpaceLeavesTheCookiesOfItsProfileBehind) {
  create_browser_window(false, url("/set"), false);
  auto before = loaded_active_browser(url("/set"));
  ASSERT_NE(before, nullptr);
  std::uint64_t tab = 0;
  {
    auto ui = window();
    tab = *ui->store.active_tab_id();
    ui->store.space_mut(2)->isolated = true;
    ui->store.tab_mut(tab)->url = url("/show");
  }
  move_tab_to_space(tab, 2);
  window()->store.activate_tab(tab);
  switch_space(2);
  // The moved tab's page is made again in the isolated space's context, which never saw the
  // shared profile's cookie.
  auto moved = loaded_active_browser(url("/show"));
  ASSERT_NE(moved, nullptr);
  EXPECT_FALSE(moved->is_same(before));
  EXPECT_FALSE(moved->get_host()->get_request_context()->is_global());
  EXPECT_EQ(last_cookie_header("/show"), "");
}

TEST_F(SpacesOnChromium, ThePeekLoadsALinkOverThePageAndBecomesATab) {
  create_browser_window(false, url("/show"), false);
  ASSERT_NE(loaded_active_browser(url("/show")), nullptr);
  open_link_in_peek(url("/peek"));
  ASSERT_TRUE(testing::run_loop_until([] {
    auto ui = window();
    return ui->peek_browser != nullptr && last_cookie_header("/peek") != "(no request)";
  }, 30s)) << last_cookie_header("/peek");
  {
    auto ui = window();
    EXPECT_TRUE(ui->peek_open);
    EXPECT_FALSE(ui->pending_browser_tabs.contains(kPeekTabId));
  }
  peek_open_in_new_tab();
  EXPECT_FALSE(window()->peek_open);
  EXPECT_EQ(window()->peek_browser, nullptr);
  ASSERT_NE(loaded_active_browser(url("/peek")), nullptr);
}

// Each pane's page is laid out at its pane's size: the second pane's page made when the split
// opens, and both after the divider moves and the window resizes.
TEST_F(SpacesOnChromium, EachSplitPanesPageIsLaidOutAtThePanesSize) {
  create_browser_window(false, url("/show"), false);
  auto first = loaded_active_browser(url("/show"));
  ASSERT_NE(first, nullptr);
  std::uint64_t left_tab = 0, right_tab = 0;
  {
    auto ui = window();
    left_tab = *ui->store.active_tab_id();
    right_tab = ui->store.create_tab(std::nullopt, url("/peek"), false);
  }
  toggle_split_view();
  std::shared_ptr<cef::Browser> second;
  ASSERT_TRUE(testing::run_loop_until(
      [&] {
        auto ui = window();
        auto found = ui->tab_browsers.find(right_tab);
        const state::TabMeta* tab = ui->store.tab(right_tab);
        if (found == ui->tab_browsers.end() || tab == nullptr || tab->loading ||
            tab->url != url("/peek"))
          return false;
        second = found->second;
        return true;
      },
      30s));
  const auto title_of = [](std::uint64_t tab) {
    return [tab] {
      auto ui = window();
      const state::TabMeta* meta = ui->store.tab(tab);
      return meta != nullptr ? meta->title : std::string();
    };
  };
  // The page's width in CSS pixels against its view's, for both panes.
  const auto panes_fit = [&](std::string& seen) {
    const double left_view = first->get_host()->get_window_handle()->frame().width;
    const double right_view = second->get_host()->get_window_handle()->frame().width;
    const std::string left = testing::eval_in_page(first, title_of(left_tab), "innerWidth");
    const std::string right = testing::eval_in_page(second, title_of(right_tab), "innerWidth");
    seen = fmt::format("left {} in {}, right {} in {}", left, left_view, right, right_view);
    return left == fmt::format("{}", static_cast<int>(left_view)) &&
           right == fmt::format("{}", static_cast<int>(right_view)) &&
           left_view + right_view < window()->web_container->frame().width;
  };
  std::string seen;
  EXPECT_TRUE(testing::run_loop_until([&] { return panes_fit(seen); }, 10s)) << seen;

  {
    auto ui = window();
    ui->store.set_split_ratio(0.3);
    ui->sync_browser_views();
  }
  EXPECT_TRUE(testing::run_loop_until([&] { return panes_fit(seen); }, 10s))
      << "after the divider: " << seen;

  {
    auto ui = window();
    appkit::NSRect frame = ui->window->frame();
    frame.width -= 300;
    ui->window->set_frame(frame, true);
    ui->relayout();
  }
  EXPECT_TRUE(testing::run_loop_until([&] { return panes_fit(seen); }, 10s))
      << "after the resize: " << seen;
}

}  // namespace
}  // namespace orbitnest::mac
