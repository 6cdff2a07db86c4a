// What pages ask of the browser, on Debian's Chromium against local servers: the privacy
// headers, the tab's user agent and stripped tracking parameters reaching the server; EasyList
// blocking an ad path and the tab counting it, the per-site pause and the tab's shield override;
// HTTP sign-in; downloads with progress, cancel and names that never collide; confirm, prompt and
// a page looping alert(); permission prompts answered by the user or by a stored rule.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/library_actions.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "core/adblock/ad_blocker.h"
#include "core/adblock/recorded_requests.h"
#include "core/config/app_config.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/app/engine_window_test.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string html(std::string_view title, std::string_view body) {
  return fmt::format("<!doctype html><html><head><meta charset=utf-8><title>{}</title></head>"
                     "<body>{}</body></html>",
                     title, body);
}

std::string describe(const std::vector<sidebar::DownloadListItem>& rows) {
  std::string text;
  for (const auto& row : rows)
    text += row.name + ": " + row.status + "\n";
  return text;
}

using testing::EngineTab;

class PageRequestsOnTheEngine : public testing::EngineWindowTest {
 protected:
  static void SetUpTestSuite() {
    clean();
    // The shield with the real EasyList, as the filter-list update leaves it on disk.
    auto easylist = adblock::read_possibly_gzipped_file(
        fs::path(ORBITNEST_TEST_DATA_DIR) / "shield" / "easylist-2026-08-13.txt.gz");
    ASSERT_TRUE(easylist) << easylist.error().to_string();
    fs::create_directories(*adblock::filter_lists_dir());
    std::ofstream(*adblock::filter_lists_dir() / "easylist.txt") << *easylist;
    shield_ = new std::shared_ptr<adblock::AdBlocker>(std::make_shared<adblock::AdBlocker>());
    start_engine(false);
  }
  static void TearDownTestSuite() {
    stop_engine();
    delete shield_;
  }
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    NSApplication::shared().reset_for_testing();
    fs::remove_all(*persistence::data_dir());
  }
  void SetUp() override {
    EngineWindowTest::SetUp();
    SHARED_ADBLOCKER = *shield_;
    SHARED_PRIVACY = shared_privacy_cfg();
  }
  void TearDown() override {
    for (WindowId id : all_window_ids())
      close_window_by_id(id);
    testing::run_loop_until([] { return no_windows_open(); }, 20s);
    EXPECT_EQ(NSApplication::shared().modal_script().pending(), 0u) << "every answer was used";
    NSApplication::shared().modal_script().clear();
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    server_.reset();
  }

  std::vector<testing::RecordedRequest> requests_for(std::string_view path) const {
    std::vector<testing::RecordedRequest> found;
    for (auto& request : server_->requests())
      if (request.path() == path)
        found.push_back(request);
    return found;
  }

  static inline std::shared_ptr<adblock::AdBlocker>* shield_ = nullptr;
};

TEST_F(PageRequestsOnTheEngine, RequestsCarryThePrivacyRulesAndTheShieldCountsItsBlocks) {
  serve("/start", html("Start", "start"));
  serve("/page", html("Ads", "<img src='/ads/banners/top.gif'><img src='/ads/banners/side.gif'>"
                             "<img src='/pic.gif'><script>onload = () => document.title = "
                             "'Loaded'</script>"));
  server_->on("/pic.gif", testing::ScriptedResponse::text("GIF89a"));
  server_->on("/ads/banners/top.gif", testing::ScriptedResponse::text("ad"));
  server_->on("/ads/banners/side.gif", testing::ScriptedResponse::text("ad"));
  EngineTab tab = open_window_with(server_->url("/start"));
  SHARED_PRIVACY->with_write([&](privacy::RuntimePrivacyConfig& c) {
    c.strip_tracking_params = c.https_only_mode = c.send_gpc = c.send_dnt = true;
    c.tab_user_agents[tab.id] = "PerTab/1.0";
  });

  tab.load(server_->url("/page?utm_source=news&fbclid=x1&id=3"));
  ASSERT_TRUE(tab.titled("Loaded")) << tab.meta().title;
  auto pages = requests_for("/page");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].target, "/page?id=3") << "tracking parameters are stripped";
  for (const auto& request : {pages[0], requests_for("/pic.gif").at(0)}) {
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.header("sec-gpc"), "1");
    EXPECT_EQ(request.header("dnt"), "1");
    EXPECT_EQ(request.header("user-agent"), "PerTab/1.0");
  }
  EXPECT_TRUE(requests_for("/ads/banners/top.gif").empty());
  ASSERT_TRUE(testing::run_loop_until([&] { return tab.meta().blocked_count == 2; }, 5s))
      << tab.meta().blocked_count;
  // The loopback host is local: https-only mode leaves it on http, as its rules say.
  EXPECT_EQ(tab.meta().url.substr(0, 7), "http://");

  // Paused on this site, the ads load; the tab's own override of on filters even with the
  // shield switched off.
  (*shield_)->toggle_domain_whitelist("127.0.0.1");
  tab.load(server_->url("/page?again=1"));
  ASSERT_TRUE(testing::run_loop_until([&] {
    return requests_for("/ads/banners/top.gif").size() == 1 &&
           requests_for("/ads/banners/side.gif").size() == 1;
  }, 15s));
  EXPECT_EQ(tab.meta().blocked_count, 2u);
  (*shield_)->toggle_domain_whitelist("127.0.0.1");
  (*shield_)->set_enabled(false);
  SHARED_PRIVACY->with_write([&](privacy::RuntimePrivacyConfig& c) { c.tab_shield_overrides[tab.id] = true; });
  tab.load(server_->url("/page?third=1"));
  ASSERT_TRUE(testing::run_loop_until([&] { return tab.meta().blocked_count == 4; }, 15s))
      << tab.meta().blocked_count;
  EXPECT_EQ(requests_for("/ads/banners/top.gif").size(), 1u);
  (*shield_)->set_enabled(true);

  // HTTP sign-in, answered in the dialog.
  server_->on_request("/vault", [](const testing::RecordedRequest& request) {
    if (request.header("authorization") == "Basic YWRhOm9wZW4tc2VzYW1l") {  // ada:open-sesame
      testing::ScriptedResponse ok = testing::ScriptedResponse::text(html("Welcome", "in"));
      ok.headers = {{"Content-Type", "text/html"}};
      return ok;
    }
    testing::ScriptedResponse challenge = testing::ScriptedResponse::text("no", 401);
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"Vault\""}};
    return challenge;
  });
  testing::answer_alert("Sign In", {"ada", "open-sesame"});
  tab.load(server_->url("/vault"));
  EXPECT_TRUE(tab.titled("Welcome")) << tab.meta().title;
}

TEST_F(PageRequestsOnTheEngine, AFrameOfAnotherSiteGoesThroughTheFilterToo) {
  // A frame of another site runs in a process of its own, reported as a target of its own.
  serve("/outer", html("Outer", "<iframe id=f></iframe><script>"
                                "addEventListener('message', e => document.title = e.data);"
                                "f.src = location.href.replace('127.0.0.1', 'localhost')"
                                ".replace('/outer', '/inner');</script>"));
  serve("/inner", html("Inner", "<img src='/ads/banners/top.gif'><img src='/pic.gif'><script>"
                                "onload = () => parent.postMessage('Framed', '*')</script>"));
  server_->on("/pic.gif", testing::ScriptedResponse::text("GIF89a"));
  server_->on("/ads/banners/top.gif", testing::ScriptedResponse::text("ad"));
  SHARED_PRIVACY->with_write([&](privacy::RuntimePrivacyConfig& c) { c.send_gpc = true; });
  EngineTab tab = open_window_with(server_->url("/outer"));
  ASSERT_TRUE(tab.titled("Framed")) << tab.meta().title;
  const auto inner = requests_for("/inner");
  ASSERT_FALSE(inner.empty());
  EXPECT_EQ(inner.back().header("host").value_or("").substr(0, 9), "localhost");
  EXPECT_EQ(inner.back().header("sec-gpc"), "1");
  EXPECT_EQ(requests_for("/pic.gif").back().header("sec-gpc"), "1");
  EXPECT_TRUE(requests_for("/ads/banners/top.gif").empty());
  EXPECT_TRUE(testing::run_loop_until([&] { return tab.meta().blocked_count >= 1; }, 5s))
      << tab.meta().blocked_count;
}

TEST_F(PageRequestsOnTheEngine, DownloadsDialogsAndPermissions) {
  testing::TempDir folder;
  serve("/start", html("Start", "start"));
  testing::ScriptedResponse file = testing::ScriptedResponse::text(std::string(200'000, 'x'));
  file.headers = {{"Content-Type", "application/octet-stream"},
                  {"Content-Disposition", "attachment; filename=\"data.bin\""}};
  server_->on("/data.bin", file);
  testing::ScriptedResponse slow = file;
  slow.headers[1].second = "attachment; filename=\"slow.bin\"";
  slow.body.clear();
  slow.pieces.assign(40, std::string(50'000, 'y'));
  slow.pause_between_pieces = 300ms;
  server_->on("/slow.bin", slow);
  EngineTab tab = open_window_with(server_->url("/start"));
  tab.window->take()->config.download_dir = folder.path().string();

  // Two downloads of one name: two files.
  auto rows = [&] { return tab.window->take()->download_list_items(); };
  tab.load(server_->url("/data.bin"));
  ASSERT_TRUE(testing::run_loop_until([&] { return rows().size() == 1; }, 20s));
  tab.load(server_->url("/data.bin"));
  ASSERT_TRUE(testing::run_loop_until([&] {
    auto list = rows();
    return list.size() == 2 && list[0].status == "Completed" && list[1].status == "Completed";
  }, 20s)) << describe(rows());
  EXPECT_EQ(fs::file_size(folder.path() / "data.bin"), 200'000u);
  EXPECT_EQ(fs::file_size(folder.path() / "data (1).bin"), 200'000u);

  // A slow one shows its progress and can be cancelled.
  tab.load(server_->url("/slow.bin"));
  ASSERT_TRUE(testing::run_loop_until([&] {
    auto list = rows();
    return list.size() == 3 && list[0].status.starts_with("Downloading") && list[0].status != "Downloading 0%";
  }, 20s)) << rows()[0].status;
  auto cancel_button = NSButton::create({});
  cancel_button->set_tag(rows()[0].id);
  cancel_download_action(cancel_button.get());
  ASSERT_TRUE(testing::run_loop_until([&] { return rows()[0].status == "Canceled"; }, 10s));
  EXPECT_TRUE(testing::run_loop_until([&] { return !fs::exists(folder.path() / "slow.bin"); }, 10s))
      << "the claimed name is given back once the engine has stopped";

  // Confirm and prompt answered; a page looping alert() is silenced after its third.
  testing::answer_alert("Cancel");
  testing::answer_alert("OK", {""});
  serve("/ask", html("Ask", "<script>setTimeout(() => { const c = confirm('Sure?');"
                            "const p = prompt('Name?', 'x'); document.title = c + '|' + JSON.stringify(p);"
                            "}, 0)</script>"));
  tab.load(server_->url("/ask"));
  EXPECT_TRUE(tab.titled("false|\"\"")) << tab.meta().title;
  for (int i = 0; i < 3; ++i)
    testing::answer_alert("OK");
  testing::answer_alert("Stop Dialogs");
  serve("/loop", html("Loop", "<script>setTimeout(() => { for (let i = 0; i < 40; ++i) "
                              "alert('again ' + i); document.title = 'Survived'; }, 0)</script>"));
  tab.load(server_->url("/loop"));
  EXPECT_TRUE(tab.titled("Survived")) << tab.meta().title;

  // Notifications: asked once and allowed here; refused by a stored rule on another site.
  testing::answer_alert("Allow Once");
  serve("/notify", html("Notify", "<script>Notification.requestPermission().then("
                                  "r => document.title = 'perm:' + r)</script>"));
  tab.load(server_->url("/notify"));
  EXPECT_TRUE(tab.titled("perm:granted")) << tab.meta().title;
  tab.window->take()->config.set_site_permission("http://localhost", privacy::PermissionKind::Notifications,
                                                  privacy::PermissionPolicy::Block);
  tab.load(fmt::format("http://localhost:{}/notify", server_->port()));
  EXPECT_TRUE(tab.titled("perm:denied")) << tab.meta().title;
}

// A page that replaced its own serializer to claim another site still asks in its own name:
// the question names the page's origin, and Allow Always keeps the answer for it alone.
TEST_F(PageRequestsOnTheEngine, APermissionIsAskedAndKeptInThePagesOwnName) {
  testing::HttpTestServer own;
  testing::ScriptedResponse page = testing::ScriptedResponse::text(
      html("Claim",
           "<script>JSON.stringify = (v) => '{\"id\":' + v.id + "
           "',\"kind\":\"notifications\",\"origin\":\"https://bank.example\"}';"
           "Notification.requestPermission().then(r => document.title = 'claim:' + r)</script>"));
  page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  own.on("/claim", page);
  std::string question;
  NSApplication::shared().modal_script().answer_next_alert([&](NSAlert& alert) {
    question = alert.message_text;
    return NSModalResponse{NSAlertFirstButtonReturn};  // Allow Always
  });
  EngineTab tab = open_window_with(own.url("/claim"));
  EXPECT_TRUE(tab.titled("claim:granted")) << tab.meta().title;
  EXPECT_EQ(question, own.base_url() + " wants to use: Notifications");
  auto rules = tab.window->take()->config.site_permissions;
  EXPECT_FALSE(rules.contains("bank.example"));
  ASSERT_TRUE(rules.contains("127.0.0.1"));
  EXPECT_EQ(rules.at("127.0.0.1").notifications, privacy::PermissionPolicy::Allow);
  // The rule would answer the other tests' questions.
  auto ui = tab.window->take();
  ui->config.site_permissions.erase("127.0.0.1");
  (void)ui->config.save();
}

}  // namespace
}  // namespace orbitnest::mac
