// Browser windows on the engine over Debian's Chromium, with pages from a local server: the
// first window opens its start address and shows the page's title and icon, records the visit
// and saves the session; tabs open, switch, close, reopen and go back and forward; a page that
// cannot load shows the error page and keeps its address; the next start restores the session.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <signal.h>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/engine_status.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/adblock/ad_blocker.h"
#include "core/persistence/history_store.h"
#include "core/persistence/store_file.h"
#include "core/state/session_snapshot.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/engine/engine_state.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;

// A 1x1 PNG.
const std::string kIconPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01"
    "\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54"
    "\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00"
    "\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

testing::ScriptedResponse html(std::string body) {
  testing::ScriptedResponse response;
  response.headers = {{"content-type", "text/html; charset=utf-8"}};
  response.body = std::move(body);
  return response;
}

std::string page(const std::string& title) {
  return "<!DOCTYPE html><html><head><title>" + title +
         "</title><link rel=\"icon\" href=\"/icon.png\"></head><body><p>" + title +
         "</p><a id=\"next\" href=\"/two.html\">next</a></body></html>";
}

class BrowserWindowOnChromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<testing::HttpTestServer>();
    server_->on("/one.html", html(page("Page One")));
    server_->on("/two.html", html(page("Page Two")));
    server_->on("/three.html", html(page("Page Three")));
    testing::ScriptedResponse icon;
    icon.headers = {{"content-type", "image/png"}};
    icon.body = kIconPng;
    server_->on("/icon.png", icon);
    // /flaky.html fails without an answer until a test lets it load.
    server_->on_request("/flaky.html", [](const testing::RecordedRequest&) {
      return flaky_fails_ ? testing::ScriptedResponse::dropped() : html(page("Flaky Page"));
    });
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
    // The last window's close ends the message loop, which also ends the wait.
    testing::run_loop_until([] { return no_windows_open(); }, 20s);
    EXPECT_TRUE(no_windows_open());
    reset_ui_statics_for_testing();
  }

  static std::string url(std::string_view path) { return server_->url(path); }

  // Reads the window, taken for the moment.
  template <typename F>
  static auto with_window(WindowId id, F&& read) {
    BrowserUiHandle handle = ui_for_id(id);
    EXPECT_TRUE(handle);
    auto lease = handle->take();
    return read(*lease);
  }

  // Waits until the tab shows the address, has finished loading and has its browser.
  static bool wait_loaded(WindowId id, std::uint64_t tab_id, const std::string& address) {
    return testing::run_loop_until([&] {
      BrowserUiHandle handle = ui_for_id(id);
      if (!handle || handle->is_taken())
        return false;
      auto lease = handle->take();
      const state::TabMeta* tab = lease->store.tab(tab_id);
      return tab && tab->url == address && !tab->loading && lease->tab_browsers.contains(tab_id);
    });
  }

  static std::uint64_t active_tab(WindowId id) {
    return with_window(id, [](BrowserUi& ui) { return ui.store.active_tab_id().value_or(0); });
  }

  static std::unique_ptr<testing::HttpTestServer> server_;
  static inline std::atomic<bool> flaky_fails_{true};
};

std::unique_ptr<testing::HttpTestServer> BrowserWindowOnChromium::server_;

TEST_F(BrowserWindowOnChromium, StartAddressOpensOneWindowWhoseTabLoadsThePage) {
  create_browser_window(false, url("/one.html"), true);
  ASSERT_EQ(all_window_ids(), std::vector<WindowId>{1});
  const std::uint64_t tab = active_tab(1);
  ASSERT_TRUE(wait_loaded(1, tab, url("/one.html")));
  ASSERT_TRUE(testing::run_loop_until([&] {
    return with_window(1, [&](BrowserUi& ui) {
      const state::TabMeta* meta = ui.store.tab(tab);
      return meta->title == "Page One" && meta->favicon_png.has_value();
    });
  }, 10s)) << with_window(1, [&](BrowserUi& ui) {
    const state::TabMeta* meta = ui.store.tab(tab);
    return meta->title + " icon " + std::to_string(meta->favicon_png.has_value()) + " url " + meta->url;
  });
  with_window(1, [&](BrowserUi& ui) {
    EXPECT_EQ(ui.window->content_view()->frame(), (appkit::NSRect{0, 0, 1380, 860}));
    EXPECT_EQ(ui.window->title, "Page One | orbitnest");
    EXPECT_EQ(ui.store.tab(tab)->favicon_png->at(1), 'P');  // PNG bytes
    // The page's engine view fills the page area.
    auto view = ui.tab_browsers.at(tab)->get_host()->get_window_handle();
    if (view == nullptr) {
      ADD_FAILURE() << "no engine view";
      return 0;
    }
    EXPECT_FALSE(view->is_hidden());
    EXPECT_EQ(view->frame(), ui.web_container->bounds());
    if (ui.history.entries.empty()) {
      ADD_FAILURE() << "no visit recorded";
      return 0;
    }
    EXPECT_EQ(ui.history.entries.front().url, url("/one.html"));
    EXPECT_EQ(ui.history.entries.front().title, "Page One");
    return 0;
  });
  // The visit and the tab are on disk.
  EXPECT_EQ(persistence::HistoryStore::load().entries.front().url, url("/one.html"));
  mac::flush_session_saves();
  auto snapshot = state::SessionSnapshot::load();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(state::BrowserStore::from_session_snapshot(*snapshot).tabs.front().url,
            url("/one.html"));
}

TEST_F(BrowserWindowOnChromium, TabsOpenSwitchCloseReopenAndGoBackAndForward) {
  create_browser_window(false, url("/one.html"), true);
  const std::uint64_t first = active_tab(1);
  ASSERT_TRUE(wait_loaded(1, first, url("/one.html")));

  open_url_in_new_tab(url("/two.html"), false);
  const std::uint64_t second = active_tab(1);
  ASSERT_NE(second, first);
  ASSERT_TRUE(wait_loaded(1, second, url("/two.html")));
  open_url_in_new_tab(url("/three.html"), true);  // in the background
  EXPECT_EQ(active_tab(1), second);
  const std::uint64_t third = with_window(1, [](BrowserUi& ui) { return ui.store.tabs.back().id; });
  ASSERT_TRUE(wait_loaded(1, third, url("/three.html")));

  // Only the active tab's page shows.
  with_window(1, [&](BrowserUi& ui) {
    EXPECT_FALSE(ui.tab_browsers.at(second)->get_host()->get_window_handle()->is_hidden());
    EXPECT_TRUE(ui.tab_browsers.at(first)->get_host()->get_window_handle()->is_hidden());
    return 0;
  });

  activate_tab(first);
  EXPECT_EQ(active_tab(1), first);
  // Closing the active first tab activates the one that followed it; its page asks nothing, so
  // the engine's close report takes the tab out.
  close_tab(first);
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return with_window(1, [&](BrowserUi& ui) { return ui.store.tab(first) == nullptr; }); }));
  EXPECT_EQ(active_tab(1), second);
  // Closing the last tab of the order activates the one before it.
  activate_tab(third);
  close_tab(third);
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return with_window(1, [&](BrowserUi& ui) { return ui.store.tab(third) == nullptr; }); }));
  EXPECT_EQ(active_tab(1), second);

  reopen_closed_tab();
  const std::uint64_t reopened = active_tab(1);
  EXPECT_NE(reopened, third);
  ASSERT_TRUE(wait_loaded(1, reopened, url("/three.html")));

  // Back and forward within the tab.
  load_url_in_tab(reopened, url("/one.html"));
  ASSERT_TRUE(wait_loaded(1, reopened, url("/one.html")));
  auto browser = with_window(1, [&](BrowserUi& ui) { return ui.tab_browsers.at(reopened); });
  ASSERT_TRUE(testing::run_loop_until([&] { return browser->can_go_back(); }));
  browser->go_back();
  ASSERT_TRUE(wait_loaded(1, reopened, url("/three.html")));
  ASSERT_TRUE(testing::run_loop_until([&] { return browser->can_go_forward(); }));
  browser->go_forward();
  ASSERT_TRUE(wait_loaded(1, reopened, url("/one.html")));
  with_window(1, [&](BrowserUi& ui) {
    EXPECT_TRUE(ui.store.tab(reopened)->can_go_back);
    return 0;
  });

  // A tab id no window holds closes nothing and opens nothing.
  const auto tabs_before = with_window(1, [](BrowserUi& ui) { return ui.store.tabs.size(); });
  close_tab(987654);
  testing::run_loop_for(200ms);
  EXPECT_EQ(with_window(1, [](BrowserUi& ui) { return ui.store.tabs.size(); }), tabs_before);
}

TEST_F(BrowserWindowOnChromium, FailedLoadShowsTheErrorPageKeepsItsAddressAndReloadRetriesIt) {
  create_browser_window(false, url("/one.html"), true);
  const std::uint64_t tab = active_tab(1);
  ASSERT_TRUE(wait_loaded(1, tab, url("/one.html")));

  load_url_in_tab(tab, url("/flaky.html"));
  ASSERT_TRUE(testing::run_loop_until([&] {
    return with_window(1, [&](BrowserUi& ui) {
      const state::TabMeta* meta = ui.store.tab(tab);
      return meta->title == "Failed to load" && !meta->loading;
    });
  })) << with_window(1, [&](BrowserUi& ui) { return ui.store.tab(tab)->title + " " + ui.store.tab(tab)->url; });
  with_window(1, [&](BrowserUi& ui) {
    EXPECT_EQ(ui.store.tab(tab)->url, url("/flaky.html"));
    EXPECT_TRUE(ui.failed_loads.contains(tab));
    // The failed address is no visit.
    EXPECT_EQ(ui.history.entries.front().url, url("/one.html"));
    return 0;
  });
  mac::flush_session_saves();
  auto snapshot = state::SessionSnapshot::load();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(state::BrowserStore::from_session_snapshot(*snapshot).tabs.front().url,
            url("/flaky.html"));

  flaky_fails_ = false;
  reload_tab(tab, false);
  ASSERT_TRUE(testing::run_loop_until([&] {
    return with_window(1, [&](BrowserUi& ui) { return ui.store.tab(tab)->title == "Flaky Page"; });
  }));
  with_window(1, [&](BrowserUi& ui) {
    EXPECT_FALSE(ui.failed_loads.contains(tab));
    EXPECT_EQ(ui.store.tab(tab)->url, url("/flaky.html"));
    return 0;
  });
}

TEST_F(BrowserWindowOnChromium, TheNextStartRestoresTheSessionAndAPrivateWindowWritesNothing) {
  create_browser_window(false, url("/one.html"), true);
  ASSERT_TRUE(wait_loaded(1, active_tab(1), url("/one.html")));
  open_url_in_new_tab(url("/two.html"), false);
  ASSERT_TRUE(wait_loaded(1, active_tab(1), url("/two.html")));

  // A private window records no visit and saves no session.
  const std::string history_before = testing::read_file(*persistence::data_file_path("history.json"));
  mac::flush_session_saves();
  const std::string session_before = testing::read_file(*persistence::data_file_path("session.json"));
  create_browser_window(true, url("/three.html"), false);
  const WindowId private_id = ACTIVE_WINDOW_ID;
  ASSERT_TRUE(wait_loaded(private_id, active_tab(private_id), url("/three.html")));
  close_window_by_id(private_id);
  ASSERT_TRUE(testing::run_loop_until([&] { return !ui_for_id(private_id); }));
  EXPECT_EQ(testing::read_file(*persistence::data_file_path("history.json")), history_before);
  mac::flush_session_saves();
  EXPECT_EQ(testing::read_file(*persistence::data_file_path("session.json")), session_before);

  close_all_windows();

  // The next start: the first window restores both tabs, the second one is active.
  create_browser_window(false, std::nullopt, true);
  with_window(1, [&](BrowserUi& ui) {
    if (ui.store.tabs.size() != 2u) {
      ADD_FAILURE() << ui.store.tabs.size() << " tabs restored";
      return 0;
    }
    EXPECT_EQ(ui.store.tabs[0].url, url("/one.html"));
    EXPECT_EQ(ui.store.tabs[1].url, url("/two.html"));
    EXPECT_EQ(ui.store.active_tab_id(), ui.store.tabs[1].id);
    return 0;
  });
  // Only the shown tab gets a browser.
  const std::uint64_t shown = active_tab(1);
  ASSERT_TRUE(wait_loaded(1, shown, url("/two.html")));
  with_window(1, [&](BrowserUi& ui) {
    EXPECT_EQ(ui.tab_browsers.size(), 1u);
    return 0;
  });
}

// Last in this suite: it ends the engine.
TEST_F(BrowserWindowOnChromium, AnEngineThatDiesClosesItsBrowsersAndTheWindowSaysSo) {
  create_browser_window(false, url("/one.html"), true);
  ASSERT_TRUE(wait_loaded(1, active_tab(1), url("/one.html")));
  open_url_in_new_tab(url("/two.html"), false);
  ASSERT_TRUE(wait_loaded(1, active_tab(1), url("/two.html")));
  const pid_t engine = cef::detail::engine_pid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(testing::run_loop_until([] {
    return with_window(1, [](BrowserUi& ui) { return ui.tab_browsers.empty(); });
  }));
  with_window(1, [&](BrowserUi& ui) {
    EXPECT_EQ(ui.store.tabs.size(), 2u) << "the tabs stay";
    EXPECT_EQ(ui.status_toast, std::string(kEngineStoppedMessage));
    return 0;
  });
  // The session still holds both tabs.
  mac::flush_session_saves();
  auto snapshot = state::SessionSnapshot::load();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(state::BrowserStore::from_session_snapshot(*snapshot).tabs.size(), 2u);
  // Closing the window no longer waits for browsers.
  close_window_by_id(1);
  testing::run_loop_until([] { return no_windows_open(); }, 5s);
  EXPECT_TRUE(no_windows_open());
}

}  // namespace
}  // namespace orbitnest::mac
