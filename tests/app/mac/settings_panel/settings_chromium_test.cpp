// The settings window on Debian's Chromium with a local server: the site data page lists a
// page's cookies and localStorage and deletes them one by one; clearing browsing data deletes
// the history, the cookies with the sites' stored data, and the cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/site_data_jobs.h"
#include "app/mac/mod/tracked_jobs.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/app/engine_window_test.h"
#include "tests/app/mac/settings_panel/settings_fixture.h"
#include "tests/app/window_test.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;
using namespace std::chrono_literals;

// A page that sets a cookie by header and two localStorage keys by script, and loads a script
// the engine may keep in its cache for an hour.
constexpr std::string_view kStoringPage =
    "<!doctype html><html><head><title>store</title><script src='/cached.js'></script>"
    "<script>localStorage.setItem('theme', 'dark'); localStorage.setItem('cart', '3');</script>"
    "</head><body>stored</body></html>";

class SettingsOnTheEngine : public testing::EngineWindowTest {
 protected:
  void SetUp() override {
    EngineWindowTest::SetUp();
    testing::ScriptedResponse page = testing::ScriptedResponse::text(std::string(kStoringPage));
    page.headers = {{"Content-Type", "text/html; charset=utf-8"},
                    {"Set-Cookie", "session=abc123; Path=/; HttpOnly; Max-Age=3600"}};
    server_->on("/store", page);
    testing::ScriptedResponse script = testing::ScriptedResponse::text("var cachedLoaded = 1;");
    script.headers = {{"Content-Type", "text/javascript"}, {"Cache-Control", "max-age=3600"}};
    server_->on("/cached.js", script);
  }
  void TearDown() override {
    wait_for_tracked_jobs();
    testing::close_engine_windows();
    testing::clean_window_state();
    server_.reset();
  }

  BrowserUiHandle open_window_with(const std::string& url) {
    return EngineWindowTest::open_window_with(url).window;
  }
  // Starts a read of the active tab and waits for its snapshot.
  static cdp::SiteStorageSnapshot read_site_data(const BrowserUiHandle& window) {
    window->take()->site_storage.reset();
    refresh_site_data_for_active_tab();
    EXPECT_TRUE(testing::run_loop_until([&] {
      auto ui = window->take();
      return !ui->site_data_loading && ui->site_storage.has_value();
    }, 15s)) << window->take()->settings_status.value_or("");
    return window->take()->site_storage.value_or(cdp::SiteStorageSnapshot{});
  }
  static std::string notice_of(const BrowserUiHandle& window) {
    return window->take()->settings_status.value_or("");
  }
  std::size_t requests_for(std::string_view path) const {
    std::size_t count = 0;
    for (const auto& request : server_->requests())
      count += request.path() == path ? 1 : 0;
    return count;
  }
};

TEST_F(SettingsOnTheEngine, TheSiteDataPageListsAndDeletesCookiesAndKeys) {
  const std::string url = server_->url("/store");
  BrowserUiHandle window = open_window_with(url);
  open_browser_settings_category(7);
  ASSERT_TRUE(testing::run_loop_until([&] {
    auto ui = window->take();
    return !ui->site_data_loading && ui->site_storage.has_value();
  }, 15s)) << notice_of(window);
  {
    auto ui = window->take();
    const cdp::SiteStorageSnapshot& snapshot = *ui->site_storage;
    ASSERT_EQ(snapshot.cookies.size(), 1u);
    EXPECT_EQ(snapshot.cookies[0].name, "session");
    EXPECT_TRUE(snapshot.cookies[0].http_only);
    ASSERT_EQ(snapshot.local_storage.size(), 2u);
  }
  {
    auto ui = window->take();
    EXPECT_NE(testing_settings::find_by_text(*ui->settings_view->page, "[HttpOnly] abc123"), nullptr)
        << "the cookie's row shows its flags and value";
  }

  // Key 0 is deleted for the listed origin; the next read no longer has it.
  auto sender = NSButton::create({0, 0, 1, 1});
  const std::string first_key = window->take()->site_storage->local_storage[0].first;
  sender->set_tag(0);
  delete_local_storage_key_action(sender.get());
  ASSERT_TRUE(testing::run_loop_until([&] {
    return notice_of(window) == "Removed localStorage key " + first_key + ".";
  }, 15s)) << notice_of(window);
  ASSERT_TRUE(testing::run_loop_until([&] {
    auto ui = window->take();
    return !ui->site_data_loading && ui->site_storage && ui->site_storage->local_storage.size() == 1;
  }, 15s));

  delete_site_cookie_action(sender.get());
  ASSERT_TRUE(testing::run_loop_until([&] { return notice_of(window) == "Deleted cookie session."; },
                                      15s))
      << notice_of(window);
  ASSERT_TRUE(testing::run_loop_until([&] {
    auto ui = window->take();
    return !ui->site_data_loading && ui->site_storage && ui->site_storage->cookies.empty();
  }, 15s));

  // After the tab moved to another site, a key of the listed site is not removed from it.
  const std::string other = fmt::format("http://localhost:{}/store", server_->port());
  {
    auto ui = window->take();
    ui->tab_browsers.at(*ui->store.active_tab_id())->get_main_frame()->load_url(other);
  }
  testing::run_loop_for(1500ms);
  delete_local_storage_key_action(sender.get());
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return notice_of(window).starts_with("Failed removing key: the tab no longer shows"); },
      15s))
      << notice_of(window);
}

TEST_F(SettingsOnTheEngine, ClearingBrowsingDataEmptiesHistoryCookiesStorageAndCache) {
  const std::string url = server_->url("/store");
  BrowserUiHandle window = open_window_with(url);
  auto load = [&](const std::string& address) {
    {
      auto ui = window->take();
      ui->tab_browsers.at(*ui->store.active_tab_id())->get_main_frame()->load_url(address);
    }
    // A load a loaded machine ends after the clearing below would put its page back in history.
    testing::run_loop_for(testing::scaled(1000ms));
  };
  load(url);
  ASSERT_EQ(requests_for("/cached.js"), 1u) << "the second load takes the script from the cache";
  const cdp::SiteStorageSnapshot before = read_site_data(window);
  ASSERT_EQ(before.cookies.size(), 1u);
  ASSERT_EQ(before.local_storage.size(), 2u);
  ASSERT_FALSE(window->take()->history.entries.empty());

  testing::answer_alert("Clear Data");
  execute_clear_browsing_data_action(nullptr);
  wait_for_tracked_jobs();
  testing::run_loop_for(300ms);
  EXPECT_EQ(notice_of(window), "Cleared selected browsing data.");
  EXPECT_TRUE(window->take()->history.entries.empty());

  const cdp::SiteStorageSnapshot after = read_site_data(window);
  EXPECT_TRUE(after.cookies.empty());
  EXPECT_TRUE(after.local_storage.empty()) << "the site's stored data went with its cookies";

  load(url);
  // The page's load may be told before its script's request reaches the server.
  testing::run_loop_until([&] { return requests_for("/cached.js") >= 2; });
  EXPECT_EQ(requests_for("/cached.js"), 2u) << "the cache was emptied";
}

}  // namespace
}  // namespace orbitnest::mac
