// Engine browsers on Debian's Chromium, against pages of the local test server: the handler
// calls a page's life produces, in order and on their threads, and what the server sees of the
// request filter's decisions.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "platform/appkit/view.h"
#include "platform/cef/browser.h"
#include "platform/cef/client.h"
#include "platform/cef/request_context.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::cef {
namespace {

using namespace std::chrono_literals;
using testing::EngineTestClient;
using testing::ScriptedResponse;

ScriptedResponse html(std::string body) {
  auto response = ScriptedResponse::text(std::move(body));
  response.headers = {{"content-type", "text/html; charset=utf-8"}};
  return response;
}

class EngineBrowser : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensure_engine_running(); }
  void TearDown() override {
    // Every browser a test made is closed before the next test starts.
    for (auto& browser : client->browsers())
      browser->get_host()->close_browser(true);
    testing::run_loop_until([&] {
      return client->events_starting("before_close").size() >= client->browsers().size();
    }, 10s);
  }

  // The event's position in the client's record; fails the test when it is missing.
  int position(std::string_view prefix, int from = 0) {
    const int at = client->index_of(prefix, from);
    EXPECT_GE(at, 0) << "no event \"" << prefix << "\" after " << from << " in:\n"
                     << ::testing::PrintToString(client->events());
    return at;
  }

  // Runs a script in the page and gives what it logged.
  std::string evaluate(const std::shared_ptr<Browser>& browser, const std::string& expression) {
    const std::string marker = "result" + std::to_string(++evaluations_) + " ";
    browser->get_main_frame()->execute_java_script(
        "console.log('" + marker + "' + String(" + expression + "))", "", 1);
    const std::string prefix = "console 2 " + marker;
    EXPECT_TRUE(testing::wait_for_event(*client, prefix, 20s)) << expression;
    auto found = client->events_starting(prefix);
    return found.empty() ? "" : found.front().substr(prefix.size());
  }

  testing::HttpTestServer server;
  std::shared_ptr<EngineTestClient> client = std::make_shared<EngineTestClient>();
  int evaluations_ = 0;
};

TEST_F(EngineBrowser, LoadEventsArriveInOrderOnTheUiThread) {
  server.on("/first", html("<title>First page</title><p>one</p>"));
  server.on("/second", html("<title>Second page</title><p>two</p>"));
  auto browser = testing::open_browser(client, server.url("/first"));
  ASSERT_NE(browser, nullptr) << ::testing::PrintToString(client->events());

  const int created = position("created");
  const int started_loading = position("loading true", created);
  const int address = position("address " + server.url("/first"), started_loading);
  const int load_start = position("load_start " + server.url("/first"), address);
  const int load_end = position("load_end 200 " + server.url("/first"), load_start);
  position("loading false back false forward false", load_end);
  ASSERT_TRUE(testing::wait_for_event(*client, "title First page"));

  client->clear_events();
  browser->get_main_frame()->load_url(server.url("/second"));
  ASSERT_TRUE(testing::wait_for_event(*client, "loading false back true"));
  position("load_start " + server.url("/second") + " 1");  // typed: an explicit load
  ASSERT_TRUE(testing::wait_for_event(*client, "title Second page"));
  EXPECT_TRUE(browser->can_go_back());

  // Back comes from the page cache without a load event; the load still ends.
  client->clear_events();
  browser->go_back();
  ASSERT_TRUE(testing::wait_for_event(*client, "load_end"));
  position("address " + server.url("/first"));
  const int back_start = position("load_start " + server.url("/first") + " 9");
  EXPECT_GT(client->index_of("load_end"), back_start);
  ASSERT_TRUE(testing::wait_for_event(*client, "loading false back false forward true"));
  EXPECT_TRUE(browser->can_go_forward());

  // A fragment change is an address change without a load.
  client->clear_events();
  browser->get_main_frame()->execute_java_script("location.hash = 'part'", "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "address " + server.url("/first#part")));
  EXPECT_FALSE(client->has_event("load_start"));

  EXPECT_TRUE(client->threads_right());
}

TEST_F(EngineBrowser, FailedLoadsReportTheEngineError) {
  auto browser = testing::open_browser(client, "about:blank");
  ASSERT_NE(browser, nullptr);
  const int closed_port = testing::free_loopback_port();
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port) + "/gone";
  client->clear_events();
  browser->get_main_frame()->load_url(dead);
  ASSERT_TRUE(testing::wait_for_event(*client, "load_error"));
  EXPECT_EQ(client->events_starting("load_error").front(),
            "load_error -102 ERR_CONNECTION_REFUSED " + dead);
  // The engine's own error page is not reported as a page of its own.
  ASSERT_TRUE(testing::wait_for_event(*client, "loading false"));
  EXPECT_FALSE(client->has_event("address chrome-error"));
  EXPECT_FALSE(client->has_event("load_end"));
}

TEST_F(EngineBrowser, RequestFilterRewritesBlocksAndAddsHeadersOnTheIoThread) {
  server.on("/filtered", html("<title>filtered</title><img src='/blocked.png'>"
                              "<script src='/old.js'></script>"));
  server.on("/new.js", ScriptedResponse::text("console.log('new script ran')"));
  server.on("/old.js", ScriptedResponse::text("console.log('old script ran')"));
  client->filter = [](Request& request) {
    request.set_header_by_name("X-Orbit", "yes", true);
    request.set_header_by_name("DNT", "1", true);
    if (request.get_url().ends_with("/blocked.png"))
      return ReturnValue::cancel;
    if (request.get_url().ends_with("/old.js"))
      request.set_url(request.get_url().substr(0, request.get_url().size() - 6) + "new.js");
    return ReturnValue::continue_;
  };
  auto browser = testing::open_browser(client, server.url("/filtered"));
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(testing::wait_for_event(*client, "console 2 new script ran"));

  std::vector<std::string> paths;
  for (const auto& request : server.requests()) {
    paths.push_back(request.path());
    if (request.path() == "/filtered" || request.path() == "/new.js") {
      EXPECT_EQ(request.header("x-orbit"), "yes") << request.path();
      EXPECT_EQ(request.header("dnt"), "1") << request.path();
    }
  }
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/filtered"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/new.js"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "/old.js"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "/blocked.png"), paths.end());
  EXPECT_TRUE(client->has_event("request main_frame " + server.url("/filtered")));
  EXPECT_TRUE(client->has_event("request image " + server.url("/blocked.png")));
  EXPECT_FALSE(client->has_event("console 2 old script ran"));
  EXPECT_TRUE(client->threads_right());

  // A blocked page is a failed load that never reached the server.
  client->clear_events();
  client->filter = [](Request&) { return ReturnValue::cancel; };
  browser->get_main_frame()->load_url(server.url("/filtered?again"));
  ASSERT_TRUE(testing::wait_for_event(*client, "load_error"));
  EXPECT_EQ(client->events_starting("load_error").front(),
            "load_error -20 ERR_BLOCKED_BY_CLIENT " + server.url("/filtered?again"));
  for (const auto& request : server.requests())
    EXPECT_NE(request.target, "/filtered?again");
}

TEST_F(EngineBrowser, SignInQuestionsGoToTheRequestHandler) {
  server.on_request("/private", [](const testing::RecordedRequest& request) {
    if (request.header("authorization") == "Basic YWxpY2U6czNjcmV0")  // alice:s3cret
      return html("<title>welcome</title>");
    auto challenge = ScriptedResponse::text("who are you", 401);
    challenge.headers = {{"www-authenticate", "Basic realm=\"vault\""}};
    return challenge;
  });
  client->filter = [](Request&) { return ReturnValue::continue_; };
  client->credentials = std::pair<std::string, std::string>("alice", "s3cret");
  auto browser = testing::open_browser(client, server.url("/private"));
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(testing::wait_for_event(*client, "title welcome"));
  EXPECT_TRUE(client->has_event("auth 127.0.0.1:" + std::to_string(server.port()) +
                                " realm vault scheme basic proxy false"));
}

TEST_F(EngineBrowser, DialogsAreAnsweredByTheHandler) {
  auto browser = testing::open_browser(client, server.url("/dialogs"));
  ASSERT_NE(browser, nullptr);
  client->dialog_accept = true;
  client->prompt_answer = "Ada";
  browser->get_main_frame()->execute_java_script(
      "setTimeout(() => { const sure = confirm('Sure?'); const name = prompt('Name?', 'nobody');"
      " alert('done'); console.log('answers', sure, name); }, 0)",
      "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "console 2 answers"));
  EXPECT_EQ(client->events_starting("dialog"),
            (std::vector<std::string>{"dialog 1 Sure? []", "dialog 2 Name? [nobody]",
                                      "dialog 0 done []"}));
  EXPECT_EQ(client->events_starting("console 2 answers").front(), "console 2 answers true Ada");

  client->clear_events();
  client->dialog_accept = false;
  browser->get_main_frame()->execute_java_script(
      "setTimeout(() => console.log('declined', confirm('Again?'), prompt('Name?')), 0)", "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "console 2 declined"));
  EXPECT_EQ(client->events_starting("console 2 declined").front(), "console 2 declined false null");
}

TEST_F(EngineBrowser, PopupsAreReportedWithTheirOpener) {
  server.on("/opener", html("<title>opener</title>"));
  server.on("/popup", html("<title>the popup</title>"));
  auto opener = testing::open_browser(client, server.url("/opener"));
  ASSERT_NE(opener, nullptr);

  client->clear_events();
  opener->get_main_frame()->execute_java_script(
      "window.open('/popup', 'small', 'width=320,height=240')", "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "created"));
  EXPECT_EQ(client->events_starting("popup").front(),
            "popup " + server.url("/popup") + " from " + std::to_string(opener->get_identifier()) +
                " disposition 5 width 320");
  ASSERT_EQ(client->browsers().size(), 2u);
  auto popup = client->browser(1);
  EXPECT_TRUE(popup->is_popup());
  ASSERT_TRUE(testing::wait_for_event(*client, "load_end 200 " + server.url("/popup")));

  // A refused popup is closed, and its opener goes on working.
  client->clear_events();
  client->refuse_popups = true;
  opener->get_main_frame()->execute_java_script("window.open('/popup')", "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "popup"));
  EXPECT_EQ(evaluate(opener, "document.title"), "opener");
  EXPECT_EQ(client->browsers().size(), 2u);
  EXPECT_FALSE(client->has_event("created"));
}

TEST_F(EngineBrowser, DownloadsAreSavedUnderTheChosenName) {
  testing::TempDir folder;
  const std::string chosen = (folder / "saved" / "chosen name.txt").string();
  auto file = ScriptedResponse::text("the report's contents");
  file.headers = {{"content-type", "application/octet-stream"},
                  {"content-disposition", "attachment; filename=\"report.txt\""}};
  server.on("/report", file);
  client->download_path = chosen;
  auto browser = testing::open_browser(client, "about:blank");
  ASSERT_NE(browser, nullptr);
  browser->get_main_frame()->load_url(server.url("/report"));
  ASSERT_TRUE(testing::wait_for_event(*client, "before_download"));
  EXPECT_TRUE(client->events_starting("before_download").front().ends_with(" report.txt"));
  ASSERT_TRUE(testing::wait_for_event(*client, "download"));
  ASSERT_TRUE(testing::run_loop_until([&] {
    for (auto& event : client->events_starting("download "))
      if (event.find("complete true") != std::string::npos)
        return true;
    return false;
  }));
  auto complete = client->events_starting("download ").back();
  EXPECT_TRUE(complete.ends_with("path " + chosen)) << complete;
  EXPECT_EQ(testing::read_file(chosen), "the report's contents");
}

TEST_F(EngineBrowser, PageScriptReportsTitlesIconsAndConsoleLines) {
  server.on("/page", html("<title>Before</title><link rel=icon href='/icon.png'><p>text</p>"));
  auto browser = testing::open_browser(client, server.url("/page"));
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(testing::wait_for_event(*client, "icons " + server.url("/icon.png")));
  browser->get_main_frame()->execute_java_script(
      "document.title = 'After'; console.warn('careful', 42, {a: 1})", "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "title After"));
  ASSERT_TRUE(testing::wait_for_event(*client, "console 3 careful 42"));
  // The page cannot see the layer's own binding.
  EXPECT_EQ(evaluate(browser, "typeof __obEngineReport"), "undefined");
}

TEST_F(EngineBrowser, FindCountsMatchesAndStepsThroughThem) {
  server.on("/text", html("<p>apple banana Apple cherry apple</p>"));
  auto browser = testing::open_browser(client, server.url("/text"));
  ASSERT_NE(browser, nullptr);
  auto host = browser->get_host();
  host->find("apple", true, false, false);
  ASSERT_TRUE(testing::wait_for_event(*client, "find"));
  host->find("apple", true, false, true);
  host->find("apple", true, false, true);
  host->find("apple", true, false, true);
  ASSERT_TRUE(testing::run_loop_until([&] { return client->events_starting("find").size() == 4; }));
  EXPECT_EQ(client->events_starting("find"),
            (std::vector<std::string>{"find 1 count 3 active 1 final true",
                                      "find 1 count 3 active 2 final true",
                                      "find 1 count 3 active 3 final true",
                                      "find 1 count 3 active 1 final true"}));
  client->clear_events();
  host->find("apple", true, true, false);  // case matters now
  host->find("durian", true, false, false);
  ASSERT_TRUE(testing::run_loop_until([&] { return client->events_starting("find").size() == 2; }));
  EXPECT_EQ(client->events_starting("find"),
            (std::vector<std::string>{"find 1 count 2 active 1 final true",
                                      "find 1 count 0 active 0 final true"}));
}

TEST_F(EngineBrowser, TheViewSizeAndZoomBecomeThePagesViewport) {
  auto browser = testing::open_browser(client, server.url("/viewport"));
  ASSERT_NE(browser, nullptr);
  auto host = browser->get_host();
  appkit::NSView* view = host->get_window_handle();
  ASSERT_NE(view, nullptr);
  view->set_frame({0, 0, 640, 480});
  host->was_resized();
  EXPECT_EQ(evaluate(browser, "innerWidth + 'x' + innerHeight"), "640x480");
  host->set_zoom_level(std::log(1.5) / std::log(1.2));  // 150 %
  EXPECT_EQ(evaluate(browser, "innerWidth + ' ' + devicePixelRatio"), "427 1.5");
}

TEST_F(EngineBrowser, ClosingReportsDoCloseThenBeforeClose) {
  auto browser = testing::open_browser(client, "about:blank");
  ASSERT_NE(browser, nullptr);
  client->clear_events();
  browser->get_host()->close_browser(true);
  ASSERT_TRUE(testing::wait_for_event(*client, "before_close"));
  const std::string id = std::to_string(browser->get_identifier());
  EXPECT_EQ(client->events(), (std::vector<std::string>{"do_close " + id, "before_close " + id}));
  EXPECT_FALSE(browser->is_valid());
  browser->get_main_frame()->load_url("about:blank");  // does nothing, and does not crash
}

TEST_F(EngineBrowser, IsolatedContextsKeepTheirOwnCookies) {
  server.on("/set", [] {
    auto response = html("<title>set</title>");
    response.headers.emplace_back("set-cookie", "flavour=oat; Path=/");
    return response;
  }());
  auto isolated = RequestContext::create_context({});
  ASSERT_NE(isolated, nullptr);
  EXPECT_FALSE(isolated->is_global());
  auto browser = testing::open_browser(client, server.url("/set"), isolated);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->get_host()->get_request_context()->is_same(isolated));

  auto in_isolated = isolated->get_cookie_manager()->get_cookies_for_url(server.url("/"));
  ASSERT_TRUE(in_isolated) << in_isolated.error();
  ASSERT_EQ(in_isolated->size(), 1u);
  EXPECT_EQ(in_isolated->front().name, "flavour");
  auto global = RequestContext::get_global_context()->get_cookie_manager();
  auto in_global = global->get_cookies_for_url(server.url("/"));
  ASSERT_TRUE(in_global);
  EXPECT_TRUE(in_global->empty());

  // Setting and deleting by name, in one context only.
  Cookie cookie;
  cookie.name = "size";
  cookie.value = "large";
  ASSERT_TRUE(isolated->get_cookie_manager()->set_cookie(server.url("/"), cookie));
  auto deleted = isolated->get_cookie_manager()->delete_cookies(server.url("/"), "flavour");
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, 1);
  auto left = isolated->get_cookie_manager()->get_cookies_for_url(server.url("/"));
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().name, "size");
}

}  // namespace
}  // namespace orbitnest::cef
