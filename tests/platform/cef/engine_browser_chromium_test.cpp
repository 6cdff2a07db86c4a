// Engine browsers on Debian's Chromium, against pages of the local test server: the handler
// calls a page's life produces, in order and on their threads, and what the server sees of the
// request filter's decisions.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"
#include "platform/cef/browser.h"
#include "platform/cef/browser_events.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/bytes.h"
#include "platform/cef/client.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/request_context.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/wait_scale.h"
#include "tests/support/http_test_server.h"
#include "tests/support/jpeg_decode.h"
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
    testing::run_loop_until(
        [&] { return client->events_starting("before_close").size() >= client->browsers().size(); },
        10s);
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

  // The user's click at that point of the page (the engine's own input, trusted by the page).
  // Not awaited: a click that opens a window is answered only once the window's owner has taken
  // it, on this thread.
  void user_click(const std::shared_ptr<Browser>& browser, int x, int y) {
    for (const char* type : {"mousePressed", "mouseReleased"}) {
      detail::connection()->send(
          "Input.dispatchMouseEvent",
          {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}},
          browser->state()->session(), nullptr);
    }
  }

  bool requested(const std::string& target) const {
    for (const auto& request : server.requests())
      if (request.target == target)
        return true;
    return false;
  }

  // The engine's own list of its pages.
  json::Value engine_targets() const {
    auto listed = detail::connection()->call("Target.getTargets", json::Value::object());
    return listed ? listed->value("targetInfos", json::Value::array()) : json::Value::array();
  }
  bool engine_has_target(const std::string& target) const {
    for (const auto& info : engine_targets())
      if (detail::json_string(info, "targetId") == target)
        return true;
    return false;
  }
  std::size_t engine_pages() const {
    std::size_t pages = 0;
    for (const auto& info : engine_targets())
      pages += detail::json_string(info, "type") == "page" ? 1 : 0;
    return pages;
  }
  bool engine_has_page(const std::string& url) const {
    for (const auto& info : engine_targets())
      if (detail::json_string(info, "url") == url)
        return true;
    return false;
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

// A loaded page the user leaves alone costs the engine nothing of ours: no command polls it and
// no event is asked for that keeps coming, each of which would wake the engine's browser process.
TEST_F(EngineBrowser, APageAtRestExchangesNothingWithTheEngine) {
  server.on("/still", html("<title>Still</title><p>Nothing here moves.</p>"));
  auto browser = testing::open_browser(client, server.url("/still"));
  ASSERT_NE(browser, nullptr) << ::testing::PrintToString(client->events());
  ASSERT_TRUE(testing::wait_for_event(*client, "loading false"));
  ASSERT_TRUE(testing::wait_for_event(*client, "title Still"));

  const auto pipe = detail::connection();
  ASSERT_NE(pipe, nullptr);
  const auto exchanged = [&] { return pipe->messages_sent() + pipe->messages_read(); };
  // The load's last events, frames and their answers trail off first: quiet for two seconds, or
  // as long as a loaded machine's trail may pause.
  auto last_count = exchanged();
  auto quiet_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::run_loop_until(
      [&] {
        if (exchanged() != last_count) {
          last_count = exchanged();
          quiet_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - quiet_since >= testing::scaled(2s);
      },
      60s))
      << "the page never came to rest";

  const auto sent = pipe->messages_sent();
  const auto read = pipe->messages_read();
  testing::run_loop_for(5s);
  EXPECT_EQ(pipe->messages_sent(), sent) << "commands were sent to the engine at rest";
  EXPECT_EQ(pipe->messages_read(), read) << "the engine kept telling of a page at rest";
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
  client->set_filter([](Request& request) {
    request.set_header_by_name("X-Orbit", "yes", true);
    request.set_header_by_name("DNT", "1", true);
    if (request.get_url().ends_with("/blocked.png"))
      return ReturnValue::cancel;
    if (request.get_url().ends_with("/old.js"))
      request.set_url(request.get_url().substr(0, request.get_url().size() - 6) + "new.js");
    return ReturnValue::continue_;
  });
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
  client->set_filter([](Request&) { return ReturnValue::cancel; });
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
  client->set_filter([](Request&) { return ReturnValue::continue_; });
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
  server.on("/opener", html("<title>opener</title><style>* { margin: 0 } button { display: block;"
                            " width: 100px; height: 40px }</style>"
                            "<button onclick=\"window.open('/popup', 'small', "
                            "'width=320,height=240')\">small</button>"
                            "<button onclick=\"window.open('/popup?refused')\">tab</button>"));
  server.on("/popup", html("<title>the popup</title>"));
  // A frame of another site (in a process of its own) opens one on the user's click in it: the
  // user's too, with no input of the user's in the page before.
  testing::HttpTestServer other;
  other.on("/frame", html("<style>* { margin: 0 } button { display: block; width: 100px;"
                          " height: 40px }</style>"
                          "<button onclick=\"window.open('/from-frame')\">open</button>"));
  other.on("/from-frame", html("<title>from the frame</title>"));
  const std::string other_site = "http://localhost:" + std::to_string(other.port());
  server.on("/framed", html("<style>* { margin: 0 } iframe { border: 0; width: 200px;"
                            " height: 100px }</style><iframe src='" + other_site +
                            "/frame'></iframe>"));
  auto opener = testing::open_browser(client, server.url("/framed"));
  ASSERT_NE(opener, nullptr);
  ASSERT_TRUE(testing::run_loop_until([&] { return !other.requests().empty(); }, 10s));
  testing::run_loop_for(500ms);
  client->clear_events();
  user_click(opener, 10, 10);
  ASSERT_TRUE(testing::wait_for_event(*client, "created"));
  EXPECT_EQ(client->events_starting("popup").front(),
            "popup " + other_site + "/from-frame from " + std::to_string(opener->get_identifier()) +
                " disposition 3 width -1");
  ASSERT_EQ(client->browsers().size(), 2u);

  client->clear_events();
  opener->get_main_frame()->load_url(server.url("/opener"));
  ASSERT_TRUE(testing::wait_for_event(*client, "load_end 200 " + server.url("/opener")));
  client->clear_events();
  user_click(opener, 10, 10);
  ASSERT_TRUE(testing::wait_for_event(*client, "created"));
  EXPECT_EQ(client->events_starting("popup").front(), "popup " + server.url("/popup") + " from " +
                                                          std::to_string(opener->get_identifier()) +
                                                          " disposition 5 width 320");
  ASSERT_EQ(client->browsers().size(), 3u);
  auto popup = client->browser(2);
  EXPECT_TRUE(popup->is_popup());
  ASSERT_TRUE(testing::wait_for_event(*client, "load_end 200 " + server.url("/popup")));

  // A refused popup is closed without loading anything, and its opener goes on working.
  client->clear_events();
  client->refuse_popups = true;
  user_click(opener, 10, 50);
  ASSERT_TRUE(testing::wait_for_event(*client, "popup"));
  EXPECT_EQ(evaluate(opener, "document.title"), "opener");
  testing::run_loop_for(1s);
  EXPECT_EQ(client->browsers().size(), 3u);
  EXPECT_FALSE(client->has_event("created"));
  EXPECT_FALSE(requested("/popup?refused"));
  EXPECT_FALSE(engine_has_page(server.url("/popup?refused")));
}

// The browser's own scripts give a page no gesture: the page has none after them and opens
// nothing with them. A command the user chose has the gesture for its own script alone, and
// even then what it opens is no gesture of the user's for the browser, who saw no input.
TEST_F(EngineBrowser, OnlyAUsersCommandGivesThePageAGestureAndOnlyForItsOwnScript) {
  server.on("/page", html("<title>page</title>"));
  server.on("/opened", html("<title>opened</title>"));
  auto browser = testing::open_browser(client, server.url("/page"));
  ASSERT_NE(browser, nullptr);
  client->clear_events();
  EXPECT_EQ(evaluate(browser, "[navigator.userActivation.isActive, "
                              "navigator.userActivation.hasBeenActive, "
                              "window.open('/opened?by-script') !== null]"),
            "false,false,false");

  browser->get_main_frame()->execute_java_script_for_user(
      "document.documentElement.dataset.command = navigator.userActivation.isActive;", "", 1);
  std::string after;
  EXPECT_TRUE(testing::run_loop_until(
      [&] {
        after = evaluate(browser, "document.documentElement.dataset.command + ' ' + "
                                  "navigator.userActivation.isActive");
        return !after.starts_with("undefined");
      },
      10s));
  EXPECT_EQ(after, "true false") << "the command's gesture outlived its script";

  browser->get_main_frame()->execute_java_script_for_user(
      "document.documentElement.dataset.during = navigator.userActivation.isActive + ' ' + "
      "(window.open('/opened?by-command') !== null);",
      "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "popup"));
  EXPECT_EQ(evaluate(browser, "document.documentElement.dataset.during"), "true true");
  EXPECT_EQ(client->events_starting("popup").front(),
            "popup " + server.url("/opened?by-command") + " from " +
                std::to_string(browser->get_identifier()) + " disposition 3 width -1 without gesture");
  EXPECT_FALSE(requested("/opened?by-script"));
}

// A page that no browser takes (made by another client of the engine) goes at once, unloaded.
TEST_F(EngineBrowser, APageNoBrowserTakesIsClosedAtOnceAndLoadsNothing) {
  server.on("/foreign", html("<title>foreign</title>"));
  auto made = detail::connection()->call("Target.createTarget", {{"url", server.url("/foreign")}});
  ASSERT_TRUE(made) << made.error();
  const std::string target = detail::json_string(*made, "targetId");
  EXPECT_TRUE(testing::run_loop_until([&] { return !engine_has_target(target); }, 10s));
  EXPECT_EQ(client->browsers().size(), 0u);
  EXPECT_FALSE(requested("/foreign"));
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
  EXPECT_NE(complete.find("interrupted false"), std::string::npos) << complete;
  EXPECT_EQ(testing::read_file(chosen), "the report's contents");

  // A chosen place that cannot hold the file (its folder is a file): the download ends
  // interrupted, neither complete nor cancelled.
  const std::string blocked = (folder / "saved" / "chosen name.txt" / "again.txt").string();
  client->download_path = blocked;
  browser->get_main_frame()->load_url(server.url("/report"));
  ASSERT_TRUE(testing::run_loop_until([&] {
    for (auto& event : client->events_starting("download "))
      if (event.ends_with("path " + blocked) && event.find("interrupted true") != std::string::npos)
        return true;
    return false;
  })) << "no interrupted report for "
      << blocked;
  const auto failed = client->events_starting("download ").back();
  EXPECT_NE(failed.find("complete false canceled false"), std::string::npos) << failed;
  EXPECT_EQ(testing::read_file(chosen), "the report's contents") << "the file in the way is kept";
}

// A page's workers run as they do in any browser: the engine holds each new worker for a
// debugger, which the layer must let go of, in the page and in a frame of another site.
TEST_F(EngineBrowser, APagesWorkersRunInThePageAndInItsFrames) {
  testing::HttpTestServer other;
  ScriptedResponse script = ScriptedResponse::text("onmessage = e => postMessage(e.data * 2);");
  script.headers = {{"Content-Type", "text/javascript"}};
  const std::string ask =
      "<script>window.answers = [];"
      "const ask = (w) => { w.onmessage = e => { answers.push(e.data); if (answers.length == 2)"
      "  parent.postMessage('frame ' + answers.sort().join(' '), '*'); }; w.postMessage(21); };"
      "ask(new Worker('/double.js'));"
      "ask(new Worker(URL.createObjectURL(new Blob(['onmessage = e => postMessage(e.data + 1)']))));"
      "</script>";
  for (auto* each : {&server, &other}) {
    each->on("/double.js", script);
    each->on("/frame", html("<title>frame</title>" + ask));
  }
  server.on("/workers",
            html("<title>workers</title><script>window.heard = [];"
                 "addEventListener('message', e => heard.push(e.data));</script>" +
                 ask + "<iframe src='http://localhost:" + std::to_string(other.port()) +
                 "/frame'></iframe>"));
  auto browser = testing::open_browser(client, server.url("/workers"));
  ASSERT_NE(browser, nullptr);
  const std::string answers = "[...answers].sort().join(' ') + ' / ' + heard[0]";
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return evaluate(browser, answers) == "22 42 / frame 22 42"; }, 20s))
      << evaluate(browser, answers);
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

// A one-page PDF, with an information dictionary giving its title when there is one.
ScriptedResponse pdf_document(const std::string& title) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
  if (!title.empty())
    objects.push_back(fmt::format("<< /Title ({}) >>", title));
  std::string body = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(body.size());
    body += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t table = body.size();
  body += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (std::size_t offset : offsets)
    body += fmt::format("{:010} 00000 n \n", offset);
  body += fmt::format("trailer\n<< /Size {} /Root 1 0 R{} >>\nstartxref\n{}\n%%EOF\n",
                      objects.size() + 1, title.empty() ? "" : " /Info 4 0 R", table);
  auto response = ScriptedResponse::text(std::move(body));
  response.headers = {{"content-type", "application/pdf"}};
  return response;
}

// The page that embeds the engine's PDF viewer has no title: a PDF is named by its file name
// from the start (and by its own title once the viewer has read it).
TEST_F(EngineBrowser, APdfIsTitledByItsOwnTitleElseByItsFileName) {
  server.on("/papers/Annual%20Report.pdf", pdf_document(""));
  server.on("/titled.pdf", pdf_document("Quarterly Figures"));
  auto browser = testing::open_browser(client, server.url("/papers/Annual%20Report.pdf?v=2"));
  ASSERT_NE(browser, nullptr) << ::testing::PrintToString(client->events());
  ASSERT_TRUE(testing::wait_for_event(*client, "title Annual Report.pdf"))
      << ::testing::PrintToString(client->events());
  ASSERT_TRUE(testing::wait_for_event(*client, "loading false"));
  // The embedding page's empty title never stands in for the PDF's.
  const auto titles = client->events_starting("title");
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "title "), 0)
      << ::testing::PrintToString(titles);

  // The next PDF is named anew. (The headless engine's viewer names no page; on a desktop it
  // names this one "Quarterly Figures" once it has read it.)
  client->clear_events();
  browser->get_main_frame()->load_url(server.url("/titled.pdf"));
  EXPECT_TRUE(testing::wait_for_event(*client, "title titled.pdf"))
      << ::testing::PrintToString(client->events());
}

TEST_F(EngineBrowser, PermissionRequestsAreAnsweredByTheHandler) {
  server.on("/asks", html("<title>asks</title>"));
  auto browser = testing::open_browser(client, server.url("/asks"));
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(evaluate(browser, "typeof __obPermissionAsk"), "undefined");

  // Headless Chromium would deny on its own; the handler's answer holds instead, and a grant
  // stays with the origin.
  client->permission_answer = PermissionResult::accept;
  browser->get_main_frame()->execute_java_script(
      "Notification.requestPermission().then(r => console.log('notifications', r, "
      "Notification.permission))",
      "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "console 2 notifications"));
  EXPECT_EQ(client->events_starting("console 2 notifications").front(),
            "console 2 notifications granted granted");
  EXPECT_EQ(client->events_starting("permission").front(),
            "permission 0x8000 " + server.base_url());

  client->clear_events();
  client->permission_answer = PermissionResult::deny;
  browser->get_main_frame()->execute_java_script(
      "navigator.geolocation.getCurrentPosition(() => console.log('position'),"
      " e => console.log('geolocation error', e.code))",
      "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "console 2 geolocation error"));
  EXPECT_EQ(client->events_starting("console 2 geolocation error").front(),
            "console 2 geolocation error 1");
  EXPECT_EQ(client->events_starting("permission").front(), "permission 0x100 " + server.base_url());
  // The engine holds the answer for the page.
  EXPECT_EQ(evaluate(browser, "Notification.permission"), "granted");

  // Told to forget (the browser's rules changed), the engine holds no answer any more and the
  // page may ask again.
  RequestContext::forget_permission_answers();
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return evaluate(browser, "Notification.permission") == "default"; }, 10s));
}

// The origin a question names is the one the engine gave the asking frame: whatever the page
// replaces of its own world, it asks as itself, and a frame of another origin cannot ask at all.
TEST_F(EngineBrowser, APageAsksForPermissionsOnlyInItsOwnName) {
  server.on("/asks", html("<title>asks</title>"));
  server.on("/frame", html("<title>frame</title>"));
  auto browser = testing::open_browser(client, server.url("/asks"));
  ASSERT_NE(browser, nullptr);
  // Dismissed, so that nothing is kept and every case asks again.
  client->permission_answer = PermissionResult::dismiss;

  struct Case {
    const char* name;
    const char* script;  // what the page replaces before it asks
  };
  const Case cases[] = {
      {"plain request", ""},
      {"serializer replaced",
       "JSON.stringify = (v) => '{\"id\":' + v.id + ',\"kind\":\"notifications\","
       "\"origin\":\"https://bank.example\"}';"},
      {"string building replaced",
       "String.prototype.concat = () => 'https://bank.example';"
       "Object.defineProperty(Object.prototype, 'origin', {get: () => 'https://bank.example'});"},
      {"promise and map replaced",
       "Map.prototype.set = function() { return this; }; Map.prototype.get = () => undefined;"
       "Promise.prototype.then = function(f) { return this; };"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client->clear_events();
    browser->get_main_frame()->load_url(server.url("/asks"));
    ASSERT_TRUE(testing::wait_for_event(*client, "load_end"));
    browser->get_main_frame()->execute_java_script(
        std::string(c.script) + "Notification.requestPermission(r => console.log('asked', r));", "",
        1);
    ASSERT_TRUE(testing::wait_for_event(*client, "permission"));
    EXPECT_EQ(client->events_starting("permission"),
              std::vector<std::string>{"permission 0x8000 " + server.base_url()});
  }

  // A frame of the page's own origin asks as that origin and gets the answer.
  client->clear_events();
  browser->get_main_frame()->load_url(server.url("/asks"));
  ASSERT_TRUE(testing::wait_for_event(*client, "load_end"));
  browser->get_main_frame()->execute_java_script(
      "const f = document.createElement('iframe'); f.src = '/frame';"
      "f.onload = () => f.contentWindow.Notification.requestPermission()"
      "    .then(r => console.log('frame asked', r));"
      "document.body.append(f);",
      "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "console 2 frame asked"));
  EXPECT_EQ(client->events_starting("permission"),
            std::vector<std::string>{"permission 0x8000 " + server.base_url()});

  // A frame of another origin in the page's process (another port of the same host) is refused
  // without a question, as the engine allows such a frame no prompt of its own.
  testing::HttpTestServer other;
  other.on("/frame", html("<script>navigator.mediaDevices.getUserMedia({video: true})"
                          ".catch(e => console.log('other origin asked', e.name))</script>"));
  client->clear_events();
  browser->get_main_frame()->execute_java_script(
      "const o = document.createElement('iframe'); o.src = '" + other.url("/frame") +
          "'; document.body.append(o);",
      "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "console 2 other origin asked"));
  EXPECT_EQ(client->events_starting("console 2 other origin asked").front(),
            "console 2 other origin asked NotAllowedError");
  EXPECT_FALSE(client->has_event("media_access")) << ::testing::PrintToString(client->events());
}

// However a page calls for a permission (the prototype's method on the instance, another
// frame's prototype), the handler is asked; the engine holds only the handler's answers, so
// whatever goes around the questions finds the engine asking nothing and granting nothing, and
// the permissions the browser never asks about are refused outright.
TEST_F(EngineBrowser, EveryWayAPageCallsForAPermissionAsksTheHandler) {
  server.on("/asks", html("<title>asks</title><iframe src=/frame></iframe>"));
  server.on("/frame", html("<title>frame</title>"));
  auto browser = testing::open_browser(client, server.url("/asks"));
  ASSERT_NE(browser, nullptr);
  ASSERT_EQ(evaluate(browser, "frames[0].document.title"), "frame");
  // Dismissed, so that nothing is kept and every case asks again.
  client->permission_answer = PermissionResult::dismiss;
  int calls = 0;
  // Runs the call (a promise) and gives how it settled.
  auto settle = [&](const std::string& call) {
    const std::string marker = "settled" + std::to_string(++calls) + " ";
    browser->get_main_frame()->execute_java_script(
        "Promise.resolve().then(() => " + call + ").then(r => 'ok ' + r, "
        "e => 'refused ' + (e.name || 'code' + e.code))"
        ".then(r => console.log('" + marker + "' + r))",
        "", 1);
    const std::string prefix = "console 2 " + marker;
    EXPECT_TRUE(testing::wait_for_event(*client, prefix, 20s)) << call;
    auto found = client->events_starting(prefix);
    return found.empty() ? std::string() : found.front().substr(prefix.size());
  };

  const struct {
    const char* call;
    const char* asked;  // the handler's record of the question
    const char* settled;
  } asking[] = {
      {"Clipboard.prototype.readText.call(navigator.clipboard)", "permission 0x10",
       "refused NotAllowedError"},
      {"Clipboard.prototype.read.call(navigator.clipboard)", "permission 0x10",
       "refused NotAllowedError"},
      {"frames[0].Clipboard.prototype.readText.call(navigator.clipboard)", "permission 0x10",
       "refused NotAllowedError"},
      // A frame made by the page's script, with no document of its own loaded.
      {"(() => { const f = document.createElement('iframe'); document.body.append(f);"
       " return f.contentWindow.Clipboard.prototype.readText.call(navigator.clipboard); })()",
       "permission 0x10", "refused NotAllowedError"},
      {"new Promise((ok, no) => Geolocation.prototype.getCurrentPosition.call("
       "navigator.geolocation, ok, no))",
       "permission 0x100", "refused code1"},
      {"MediaDevices.prototype.getUserMedia.call(navigator.mediaDevices, {video: true})",
       "media_access 2", "refused NotAllowedError"},
      {"frames[0].Notification.requestPermission()", "permission 0x8000", "ok default"},
  };
  for (const auto& c : asking) {
    SCOPED_TRACE(c.call);
    client->clear_events();
    EXPECT_EQ(settle(c.call), c.settled);
    const std::string asked = c.asked;
    EXPECT_EQ(client->events_starting(asked.substr(0, asked.find(' '))),
              std::vector<std::string>{asked + " " + server.base_url()});
  }

  // Nothing was kept: the engine still holds nothing but "ask" for what the browser asks about,
  // and refuses what it never asks about without a question.
  client->clear_events();
  for (const char* name : {"notifications", "geolocation", "camera", "microphone", "clipboard-read"})
    EXPECT_EQ(settle(std::string("navigator.permissions.query({name: '") + name +
                     "'}).then(s => s.state)"),
              "ok prompt")
        << name;
  for (const char* name :
       {"midi", "window-management", "local-fonts", "idle-detection", "display-capture"})
    EXPECT_EQ(settle(std::string("navigator.permissions.query({name: '") + name +
                     "'}).then(s => s.state)"),
              "ok denied")
        << name;
  EXPECT_EQ(settle("navigator.requestMIDIAccess({sysex: true})"), "refused NotAllowedError");
  EXPECT_EQ(settle("window.getScreenDetails()"), "refused NotAllowedError");
  EXPECT_FALSE(client->has_event("permission")) << ::testing::PrintToString(client->events());
  EXPECT_FALSE(client->has_event("media_access")) << ::testing::PrintToString(client->events());
}

TEST_F(EngineBrowser, ContextMenusAndLinkHoverComeFromThePage) {
  server.on("/links", html("<style>* { margin: 0 }</style>"
                           "<a id=l href='/target' style='display:block;height:40px'>a link</a>"
                           "<img id=i src='/icon.png' width=40 height=40>"));
  auto browser = testing::open_browser(client, server.url("/links"));
  ASSERT_NE(browser, nullptr);
  // A right click of the user's, as the window would pass it on.
  auto right_click = [&](int x, int y) {
    for (const char* type : {"mousePressed", "mouseReleased"}) {
      auto sent = detail::connection()->call(
          "Input.dispatchMouseEvent",
          {{"type", type}, {"x", x}, {"y", y}, {"button", "right"}, {"clickCount", 1}},
          browser->state()->session());
      ASSERT_TRUE(sent) << sent.error();
    }
  };
  auto& script = appkit::NSApplication::shared().modal_script();
  script.answer_next_menu([](appkit::NSMenu& menu) { return menu.item_with_tag(26502); });
  browser->get_main_frame()->execute_java_script(
      "document.getElementById('l').dispatchEvent(new MouseEvent('mouseover', {bubbles: true}))",
      "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "status"));
  EXPECT_EQ(client->events_starting("status").front(), "status " + server.url("/target"));
  right_click(10, 10);
  ASSERT_TRUE(testing::wait_for_event(*client, "menu_command"));
  EXPECT_EQ(client->events_starting("context_menu").front(),
            "context_menu link " + server.url("/target") + " media 0");
  EXPECT_EQ(client->events_starting("menu_command").front(),
            "menu_command 26502 " + server.url("/target"));
  ASSERT_EQ(script.shown_menus().size(), 1u);
  EXPECT_EQ(script.shown_menus().back()->items().size(), 3u);
  EXPECT_EQ(script.pending(), 0u);

  // A page's own synthetic right click opens nothing.
  client->clear_events();
  browser->get_main_frame()->execute_java_script(
      "document.getElementById('l').dispatchEvent(new MouseEvent('contextmenu', {bubbles: true}));"
      "console.log('dispatched')",
      "", 1);
  ASSERT_TRUE(testing::wait_for_event(*client, "console 2 dispatched"));
  testing::run_loop_for(200ms);
  EXPECT_FALSE(client->has_event("context_menu"));

  // A menu nobody answers is dismissed.
  script.answer_next_menu([](appkit::NSMenu&) { return nullptr; });
  right_click(10, 60);
  ASSERT_TRUE(testing::wait_for_event(*client, "context_menu"));
  EXPECT_EQ(client->events_starting("context_menu").front(), "context_menu link  media 1");
  testing::run_loop_for(200ms);
  EXPECT_FALSE(client->has_event("menu_command"));
}

TEST_F(EngineBrowser, LinksOpenedElsewhereGoToTheRequestHandlerFirst) {
  server.on("/links", html("<style>* { margin: 0 }</style>"
                           "<a href='/target' style='display:block;height:40px'>a link</a>"));
  server.on("/target", html("<title>target</title>"));
  auto browser = testing::open_browser(client, server.url("/links"));
  ASSERT_NE(browser, nullptr);
  auto click = [&](const char* button, int modifiers) {
    for (const char* type : {"mousePressed", "mouseReleased"}) {
      auto sent = detail::connection()->call("Input.dispatchMouseEvent",
                                             {{"type", type},
                                              {"x", 10},
                                              {"y", 10},
                                              {"button", button},
                                              {"modifiers", modifiers},
                                              {"clickCount", 1}},
                                             browser->state()->session());
      ASSERT_TRUE(sent) << sent.error();
    }
  };
  // Taken by the handler: the engine's own page for the link goes again.
  client->open_links_myself = true;
  click("middle", 0);
  ASSERT_TRUE(testing::wait_for_event(*client, "open_url"));
  EXPECT_EQ(client->events_starting("open_url").front(),
            "open_url " + server.url("/target") + " disposition 4");
  testing::run_loop_for(300ms);
  EXPECT_EQ(client->browsers().size(), 1u);
  EXPECT_TRUE(testing::run_loop_until([&] { return engine_pages() == 1; }, 10s));
  EXPECT_FALSE(requested("/target"));

  // Left to the engine: a new browser of the client, offered as a popup first.
  client->clear_events();
  client->open_links_myself = false;
  click("left", 2);  // with the control key
  ASSERT_TRUE(testing::wait_for_event(*client, "created"));
  EXPECT_EQ(client->events_starting("popup").front(),
            "popup " + server.url("/target") + " from " +
                std::to_string(browser->get_identifier()) + " disposition 4 width -1");
  // The engine starts loading such a page before it can be watched; its load is still
  // reported, if without its status.
  EXPECT_EQ(client->browsers().size(), 2u);
  ASSERT_TRUE(testing::wait_for_event(*client, "load_end"));
  EXPECT_TRUE(client->events_starting("load_end").front().ends_with(" " + server.url("/target")));
  EXPECT_TRUE(client->has_event("address " + server.url("/target")));
}

// A page's own script, without the user, opens nothing elsewhere: neither a scripted shift-click
// on its link nor a ctrl-click on a link it never showed. The user's next real shift-click opens
// the user's link, as a gesture of the user's.
TEST_F(EngineBrowser, APageOpensNoTabOrWindowWithoutTheUser) {
  server.on("/links", html("<style>* { margin: 0 }</style>"
                           "<a href='/real' style='display:block;height:40px'>real</a>"
                           "<button style='display:block;height:40px;width:100px' "
                           "onclick=\"scripted.dispatchEvent(new MouseEvent('click', "
                           "{shiftKey: true, bubbles: true, cancelable: true}))\">b</button>"
                           "<a id=scripted href='/scripted'>scripted</a>"));
  server.on("/real", html("<title>real</title>"));
  server.on("/scripted", html("<title>scripted</title>"));
  auto browser = testing::open_browser(client, server.url("/links"));
  ASSERT_NE(browser, nullptr);
  client->open_links_myself = true;
  auto sent = detail::connection()->call(
      "Runtime.evaluate",
      {{"expression",
        "scripted.dispatchEvent(new MouseEvent('click', {shiftKey: true, bubbles: true, "
        "cancelable: true}));"
        "const away = document.createElement('a'); away.href = '/scripted?away';"
        "away.dispatchEvent(new MouseEvent('click', {ctrlKey: true}));"}},
      browser->state()->session());
  ASSERT_TRUE(sent) << sent.error();
  testing::run_loop_for(1500ms);
  EXPECT_FALSE(client->has_event("open_url")) << ::testing::PrintToString(client->events());
  EXPECT_EQ(client->browsers().size(), 1u);

  // Where the engine does make a page for one (a command's script has the engine's gesture, and
  // the link is no element of the page, out of the layer's sight), the browser saw no input of
  // the user's: the engine's page goes at once, and never loads. A link of the page is not even
  // asked for.
  browser->get_main_frame()->execute_java_script_for_user(
      "const detached = document.createElement('a'); detached.href = '/scripted?detached';"
      "detached.dispatchEvent(new MouseEvent('click', {ctrlKey: true}));",
      "", 1);
  browser->get_main_frame()->execute_java_script_for_user(
      "document.getElementById('scripted').dispatchEvent(new MouseEvent('click', "
      "{ctrlKey: true, bubbles: true, cancelable: true}));",
      "", 1);
  testing::run_loop_for(1500ms);
  EXPECT_FALSE(client->has_event("open_url")) << ::testing::PrintToString(client->events());
  EXPECT_EQ(client->browsers().size(), 1u);
  EXPECT_EQ(engine_pages(), 1u);
  EXPECT_FALSE(requested("/scripted?detached"));
  EXPECT_FALSE(requested("/scripted"));

  // Within the user's click, the page's own shift-click on its link opens the link through the
  // browser: the engine makes no window or page of its own for it, not even one that would wait
  // for the browser's word (the loop does not run meanwhile).
  user_click(browser, 10, 60);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(engine_pages(), 1u);
  ASSERT_TRUE(testing::wait_for_event(*client, "open_url"));
  testing::run_loop_for(500ms);
  EXPECT_EQ(client->events_starting("open_url"),
            std::vector<std::string>{"open_url " + server.url("/scripted") + " disposition 6"});
  EXPECT_EQ(engine_pages(), 1u);
  EXPECT_FALSE(requested("/scripted"));
  client->clear_events();

  for (const char* type : {"mousePressed", "mouseReleased"}) {
    auto pressed = detail::connection()->call("Input.dispatchMouseEvent",
                                              {{"type", type},
                                               {"x", 10},
                                               {"y", 10},
                                               {"button", "left"},
                                               {"modifiers", 8},  // shift
                                               {"clickCount", 1}},
                                              browser->state()->session());
    ASSERT_TRUE(pressed) << pressed.error();
  }
  ASSERT_TRUE(testing::wait_for_event(*client, "open_url"));
  testing::run_loop_for(500ms);
  const auto opened = client->events_starting("open_url");
  ASSERT_EQ(opened.size(), 1u) << ::testing::PrintToString(opened);
  EXPECT_TRUE(opened.front().starts_with("open_url " + server.url("/real") + " disposition"))
      << opened.front();
  EXPECT_FALSE(opened.front().ends_with("without gesture")) << opened.front();
}

struct IconCatcher : DownloadImageCallback {
  std::atomic<bool> done{false};
  int status = 0;
  std::vector<std::uint8_t> png;
  void on_download_image_finished(const std::string&,
                                  int http_status_code,
                                  std::shared_ptr<Image> image) override {
    status = http_status_code;
    if (image)
      png = image->get_as_png(2.0f, true);
    done = true;
  }
};

struct PdfCatcher : PdfPrintCallback {
  std::atomic<bool> done{false};
  bool ok = false;
  void on_pdf_print_finished(const std::string&, bool result) override {
    ok = result;
    done = true;
  }
};

TEST_F(EngineBrowser, IconsArePngAndPagesPrintToPdf) {
  // A 1x1 GIF: the page's decoder turns any image into PNG.
  static const unsigned char gif[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c,
      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x44, 0x00, 0x3b};
  auto image = ScriptedResponse::text(std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  image.headers = {{"content-type", "image/gif"}};
  server.on("/icon.gif", image);
  server.on("/missing.png", ScriptedResponse::text("no", 404));
  server.on("/doc", html("<title>doc</title><h1>Printable</h1>"));
  auto browser = testing::open_browser(client, server.url("/doc"));
  ASSERT_NE(browser, nullptr);

  // From another origin, as icons on another host are: no cross-origin rule applies.
  testing::HttpTestServer icon_host;
  icon_host.on("/icon.gif", image);
  auto icon = std::make_shared<IconCatcher>();
  browser->get_host()->download_image(icon_host.url("/icon.gif"), true, 32, false, icon);
  auto missing = std::make_shared<IconCatcher>();
  browser->get_host()->download_image(server.url("/missing.png"), true, 32, false, missing);
  ASSERT_TRUE(testing::run_loop_until([&] { return icon->done && missing->done; }));
  EXPECT_EQ(icon->status, 200);
  ASSERT_GE(icon->png.size(), 8u);
  EXPECT_EQ(std::string(icon->png.begin() + 1, icon->png.begin() + 4), "PNG");
  EXPECT_EQ(missing->status, 404);
  EXPECT_TRUE(missing->png.empty());

  testing::TempDir folder;
  const std::string path = (folder / "page.pdf").string();
  auto pdf = std::make_shared<PdfCatcher>();
  browser->get_host()->print_to_pdf(path, {}, pdf);
  ASSERT_TRUE(testing::run_loop_until([&] { return pdf->done.load(); }));
  EXPECT_TRUE(pdf->ok);
  EXPECT_TRUE(testing::read_file(path).starts_with("%PDF-"));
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
            (std::vector<std::string>{
                "find 1 count 3 active 1 final true", "find 1 count 3 active 2 final true",
                "find 1 count 3 active 3 final true", "find 1 count 3 active 1 final true"}));
  client->clear_events();
  host->find("apple", true, true, false);  // case matters now
  host->find("durian", true, false, false);
  ASSERT_TRUE(testing::run_loop_until([&] { return client->events_starting("find").size() == 2; }));
  EXPECT_EQ(client->events_starting("find"),
            (std::vector<std::string>{"find 1 count 2 active 1 final true",
                                      "find 1 count 0 active 0 final true"}));
}

// As a person types into the find bar every keystroke starts a new search, sent before the page
// answered the last: the count shows the first match whatever the answers' pace, and on a
// scrolled page the first match at or after the top of the view.
TEST_F(EngineBrowser, ANewSearchShowsTheFirstMatchInViewHoweverFastItIsTyped) {
  std::string body = "<!doctype html><title>matches</title><style>p{margin:0;height:400px}</style>";
  for (int n = 1; n <= 12; ++n) body += fmt::format("<p id=m{}>run apt-get {}</p>", n, n);
  server.on("/many", html(body));
  auto browser = testing::open_browser(client, server.url("/many"));
  ASSERT_NE(browser, nullptr);
  auto host = browser->get_host();
  const std::string typed = "apt-get";
  for (std::size_t length = 1; length <= typed.size(); ++length)
    host->find(typed.substr(0, length), true, false, false);
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return client->events_starting("find").size() == typed.size(); }));
  EXPECT_EQ(client->events_starting("find").back(), "find 1 count 12 active 1 final true");
  EXPECT_EQ(evaluate(browser, "scrollY"), "0");
  host->find(typed, true, false, true);
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return client->events_starting("find").size() == typed.size() + 1; }));
  EXPECT_EQ(client->events_starting("find").back(), "find 1 count 12 active 2 final true");

  // Scrolled to the seventh: a new search starts there and the view stays.
  client->clear_events();
  const std::string top = evaluate(browser, "(document.getElementById('m7').scrollIntoView(), scrollY)");
  host->find(typed, true, false, false);
  ASSERT_TRUE(testing::wait_for_event(*client, "find"));
  EXPECT_EQ(client->events_starting("find").back(), "find 1 count 12 active 7 final true");
  EXPECT_EQ(evaluate(browser, "scrollY"), top);
  EXPECT_EQ(evaluate(browser, "getSelection().anchorNode.parentElement.id"), "m7");
  host->find(typed, false, false, true);
  ASSERT_TRUE(testing::run_loop_until([&] { return client->events_starting("find").size() == 2; }));
  EXPECT_EQ(client->events_starting("find").back(), "find 1 count 12 active 6 final true");
  EXPECT_EQ(evaluate(browser, "getSelection().anchorNode.parentElement.id"), "m6");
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

// The browser's background colour is its view's, shown before the page paints: the page
// itself, where it paints nothing, is the web's white.
TEST_F(EngineBrowser, APageThatPaintsNothingIsWhiteWhateverTheBrowsersBackground) {
  server.on("/empty", html("<title>empty</title>"));
  WindowInfo info;
  info.width = 300;
  info.height = 200;
  BrowserSettings settings;
  settings.background_color = 0xFF121314;
  ASSERT_TRUE(BrowserHost::create_browser(info, client, server.url("/empty"), settings, nullptr));
  ASSERT_TRUE(testing::wait_for_event(*client, "load_end"));
  auto browser = client->browser(0);
  auto shot = detail::connection()->call(
      "Page.captureScreenshot", {{"format", "jpeg"}, {"quality", 95}}, browser->state()->session());
  ASSERT_TRUE(shot) << shot.error();
  auto bytes = detail::decode_base64(shot->value("data", ""));
  ASSERT_TRUE(bytes);
  auto image = testing::decode_jpeg(std::string(bytes->begin(), bytes->end()));
  ASSERT_TRUE(image) << image.error();
  ASSERT_GE(image->components, 3);
  const std::size_t middle =
      (static_cast<std::size_t>(image->height / 2) * image->width + image->width / 2) *
      image->components;
  const int red = static_cast<unsigned char>(image->pixels[middle]);
  const int green = static_cast<unsigned char>(image->pixels[middle + 1]);
  const int blue = static_cast<unsigned char>(image->pixels[middle + 2]);
  EXPECT_NEAR(red, 255, 4);
  EXPECT_NEAR(green, 255, 4);
  EXPECT_NEAR(blue, 255, 4);
}

TEST_F(EngineBrowser, MutingReachesThePagesMediaAndSourceOpensInANewBrowser) {
  server.on("/media", html("<title>media</title><audio id=a></audio>"));
  auto browser = testing::open_browser(client, server.url("/media"));
  ASSERT_NE(browser, nullptr);
  auto host = browser->get_host();
  host->set_audio_muted(true);
  EXPECT_TRUE(host->is_audio_muted());
  EXPECT_EQ(evaluate(browser, "document.getElementById('a').muted"), "true");
  // Media the page adds later is muted as it starts to play.
  browser->get_main_frame()->execute_java_script(
      "const v = document.createElement('video'); document.body.appendChild(v);"
      " v.dispatchEvent(new Event('play'));",
      "", 1);
  EXPECT_EQ(evaluate(browser, "document.querySelector('video').muted"), "true");
  host->set_audio_muted(false);
  EXPECT_EQ(evaluate(browser, "document.getElementById('a').muted"), "false");

  browser->get_main_frame()->view_source();
  ASSERT_TRUE(testing::run_loop_until([&] { return client->browsers().size() == 2; }));
  ASSERT_TRUE(
      testing::run_loop_until([&] { return client->events_starting("load_end").size() == 2; }));
  // The new browser shows the page's markup as text.
  EXPECT_EQ(evaluate(client->browser(1), "document.body.innerText.includes('<audio id=a>')"),
            "true");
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
  // The closed browser lets its client go, although the client still keeps the browser.
  EXPECT_EQ(browser->get_host()->get_client(), nullptr);
  EXPECT_EQ(client.use_count(), 1);
}

// A close asked for while a navigation commits in another process (a page of another site, a
// data: address) comes at a moment the engine has no document to ask; the close is still done.
// The moments are spread so that some fall into that gap, whatever this machine's speed; a page
// left to settle first has the engine's spare process ready, which makes the gap come soon.
TEST_F(EngineBrowser, APageAskedToCloseAsItCommitsANavigationElsewhereCloses) {
  server.on("/start.html", html("<title>start</title>"));
  server.on("/other-site.html", html("<title>other site</title>"));
  const std::vector<std::string> destinations = {
      fmt::format("http://localhost:{}/other-site.html", server.port()),
      "data:text/html,<title>data</title>"};
  std::vector<std::string> left_open;
  for (const auto& destination : destinations) {
    for (int after_ms = 0; after_ms <= 150; after_ms += 15) {
      auto browser = testing::open_browser(client, server.url("/start.html"));
      ASSERT_NE(browser, nullptr);
      testing::run_loop_for(500ms);
      browser->get_main_frame()->load_url(destination);
      testing::run_loop_for(std::chrono::milliseconds(after_ms));
      browser->get_host()->close_browser(false);
      if (!testing::wait_for_event(
              *client, fmt::format("before_close {}", browser->get_identifier()), 15s))
        left_open.push_back(fmt::format("{} closed {} ms after its load", destination, after_ms));
    }
  }
  EXPECT_TRUE(left_open.empty()) << ::testing::PrintToString(left_open);
}

TEST_F(EngineBrowser, AnHttpsUpgradeIsARedirectThePageFollows) {
  client->set_filter([](Request& request) {
    if (request.get_url().starts_with("http://"))
      request.set_url("https://" + request.get_url().substr(7));
    return ReturnValue::continue_;
  });
  const std::string plain = server.url("/upgrade-me");
  const std::string secure = "https://" + plain.substr(7);
  auto browser = testing::open_browser(client, "about:blank");
  ASSERT_NE(browser, nullptr);
  browser->get_main_frame()->load_url(plain);
  // The test server speaks no TLS, so the secure page fails (once the server hangs up); what
  // matters is that the page went there, and that no plain request reached the server.
  ASSERT_TRUE(testing::wait_for_event(*client, "request main_frame " + secure));
  EXPECT_TRUE(client->has_event("request main_frame " + plain));
  server.stop();
  ASSERT_TRUE(testing::wait_for_event(*client, "load_error"));
  EXPECT_TRUE(client->events_starting("load_error").front().ends_with(" " + secure))
      << client->events_starting("load_error").front();
  for (const auto& request : server.requests())
    EXPECT_NE(request.path(), "/upgrade-me");
}

TEST_F(EngineBrowser, AnEngineThatDiesClosesEveryBrowser) {
  auto browser = testing::open_browser(client, "about:blank");
  ASSERT_NE(browser, nullptr);
  const pid_t engine = detail::engine_pid();
  ASSERT_GT(engine, 0);
  ::kill(-engine, SIGKILL);
  ASSERT_TRUE(testing::wait_for_event(*client, "before_close"));
  EXPECT_EQ(client->events_starting("do_close").size(), 1u);
  EXPECT_FALSE(browser->is_valid());
  shutdown();  // the next test starts a new engine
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
