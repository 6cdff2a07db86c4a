#include "platform/cef/testing/test_engine.h"

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/appkit/view.h"
#include "platform/base/clock.h"
#include "platform/cef/app.h"
#include "platform/cef/task.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::testing {
namespace {

using ::testing::ElementsAre;
using cef::testing::TestEngine;

std::shared_ptr<cef::Browser> make_browser(const std::shared_ptr<cef::Client>& client,
                                           const std::string& url = "https://a.test/") {
  cef::WindowInfo info;
  info.width = 800;
  info.height = 600;
  EXPECT_TRUE(cef::BrowserHost::create_browser(info, client, url, {}, nullptr));
  run_until_idle();
  return created_browsers().back();
}

TEST_F(TestEngineTest, TasksRunInPostingOrderAndDelayedOnesWhenTheClockReachesThem) {
  std::vector<std::string> ran;
  auto add = [&](std::string name) { return task_of([&ran, name] { ran.push_back(name); }); };
  ASSERT_TRUE(cef::post_delayed_task(cef::ThreadId::ui, add("late"), 2200));
  ASSERT_TRUE(cef::post_delayed_task(cef::ThreadId::ui, add("600"), 600));
  ASSERT_TRUE(cef::post_task(cef::ThreadId::ui, add("a")));
  ASSERT_TRUE(cef::post_task(cef::ThreadId::ui, add("b")));
  EXPECT_TRUE(ran.empty());  // nothing runs until the test lets it
  run_until_idle();
  EXPECT_THAT(ran, ElementsAre("a", "b"));
  advance_clock(599);
  EXPECT_THAT(ran, ElementsAre("a", "b"));
  advance_clock(1);
  EXPECT_THAT(ran, ElementsAre("a", "b", "600"));
  advance_clock(5000);
  EXPECT_THAT(ran, ElementsAre("a", "b", "600", "late"));
  EXPECT_TRUE(cef::currently_on(cef::ThreadId::ui));
}

TEST_F(TestEngineTest, ARepeatingTickRunsOncePerIntervalAndSeesTheClockAtItsOwnTime) {
  const std::uint64_t start = clock::unix_ms();
  std::vector<std::uint64_t> seen;
  std::function<void()> tick = [&] {
    seen.push_back(clock::unix_ms() - start);
    cef::post_delayed_task(cef::ThreadId::ui, task_of(tick), 1000);
  };
  cef::post_delayed_task(cef::ThreadId::ui, task_of(tick), 1000);
  advance_clock(3500);
  EXPECT_THAT(seen, ElementsAre(1000u, 2000u, 3000u));
  EXPECT_EQ(engine().elapsed_ms(), 3500);
  EXPECT_EQ(clock::unix_ms(), TestEngine::Options{}.start_unix_ms + 3500);
}

TEST_F(TestEngineTest, CallsOnABrowserAreRecordedInOrder) {
  auto client = std::make_shared<EngineTestClient>();
  auto browser = make_browser(client);
  auto host = browser->get_host();
  browser->get_main_frame()->load_url("https://b.test/x");
  browser->get_main_frame()->execute_java_script("document.title = 'x';", "", 1);
  browser->go_back();
  browser->reload();
  host->set_zoom_level(1.5);
  host->set_audio_muted(true);
  host->find("two words", true, false, false);
  host->stop_finding(true);
  host->set_focus(true);
  host->get_window_handle()->set_frame({0, 0, 640, 480});
  host->was_resized();
  host->close_browser(false);
  EXPECT_THAT(engine().calls(browser),
              ElementsAre("load_url https://b.test/x", "execute_java_script document.title = 'x';",
                          "go_back", "reload", "set_zoom_level 1.5", "set_audio_muted 1",
                          "find 1 0 0 two words", "stop_finding 1", "set_focus 1",
                          "was_resized 640x480", "close_browser"));
  EXPECT_DOUBLE_EQ(host->get_zoom_level(), 1.5);
  EXPECT_TRUE(host->is_audio_muted());
  EXPECT_THAT(engine().calls_named(browser, "load_url"), ElementsAre("https://b.test/x"));
}

TEST_F(TestEngineTest, CreationReachesTheClientOnTheUiLoopAndMayBeHeld) {
  auto client = std::make_shared<EngineTestClient>();
  auto parent = appkit::NSView::create({0, 0, 1000, 800});
  cef::WindowInfo info;
  info.width = 800;
  info.height = 600;
  info.parent_view = parent.get();
  ASSERT_TRUE(cef::BrowserHost::create_browser(info, client, "https://a.test/", {}, nullptr));
  EXPECT_FALSE(client->has_event("created"));  // the engine answers later, on the loop
  run_until_idle();
  EXPECT_TRUE(client->has_event("created"));
  auto browser = created_browsers().at(0);
  EXPECT_EQ(engine().initial_url(browser), "https://a.test/");
  ASSERT_EQ(parent->subviews().size(), 1u);
  EXPECT_EQ(browser->get_host()->get_window_handle(), parent->subviews()[0].get());
  EXPECT_TRUE(client->threads_right());
}

TEST(TestEngineHold, EachBrowserHasItsOwnTargetIdFromItsCreationUntilItCloses) {
  TestEngineScope scope({.hold_creations = true});
  auto client = std::make_shared<EngineTestClient>();
  ASSERT_TRUE(cef::BrowserHost::create_browser({}, client, "https://a.test/", {}, nullptr));
  ASSERT_TRUE(cef::BrowserHost::create_browser({}, client, "https://a.test/", {}, nullptr));
  run_until_idle();
  auto first = created_browsers().at(0), second = created_browsers().at(1);
  EXPECT_EQ(first->get_host()->get_dev_tools_target_id(), "");  // not made yet
  complete_pending_creations();
  const std::string id = first->get_host()->get_dev_tools_target_id();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{32}"))) << id;
  EXPECT_NE(second->get_host()->get_dev_tools_target_id(), id);
  scope.engine().fire_navigation(first, "https://b.test/");
  EXPECT_EQ(first->get_host()->get_dev_tools_target_id(), id);
  scope.engine().fire_close(first);
  EXPECT_EQ(first->get_host()->get_dev_tools_target_id(), "");
}

TEST(TestEngineHold, HeldCreationsWaitForTheTest) {
  TestEngineScope scope({.hold_creations = true});
  auto client = std::make_shared<EngineTestClient>();
  ASSERT_TRUE(cef::BrowserHost::create_browser({}, client, "https://a.test/", {}, nullptr));
  run_until_idle();
  EXPECT_FALSE(client->has_event("created"));
  EXPECT_EQ(scope.engine().pending_creations(), 1u);
  complete_pending_creations();
  EXPECT_TRUE(client->has_event("created"));
  EXPECT_EQ(scope.engine().open_browsers().size(), 1u);
}

TEST_F(TestEngineTest, FiredEventsReachTheHandlersInOrderAndUpdateTheBrowser) {
  auto client = std::make_shared<EngineTestClient>();
  auto browser = make_browser(client);
  client->clear_events();
  fire_navigation(browser, "https://a.test/", 200, "A page");
  fire_navigation(browser, "https://a.test/two", 404);
  EXPECT_EQ(browser->get_main_frame()->get_url(), "https://a.test/two");
  EXPECT_TRUE(browser->can_go_back());
  EXPECT_FALSE(browser->is_loading());
  const auto events = client->events();
  const int title = client->index_of("title A page");
  ASSERT_GE(title, 0);
  EXPECT_LT(client->index_of("load_start https://a.test/"), title);
  EXPECT_LT(title, client->index_of("load_end 200 https://a.test/"));
  EXPECT_GE(client->index_of("load_end 404"), 0);
  engine().fire_find_result(browser, 3, 2);
  EXPECT_TRUE(client->has_event("find 1 count 3 active 2"));
  fire_close(browser);
  EXPECT_FALSE(browser->is_valid());
  EXPECT_TRUE(client->has_event("before_close"));
  // A closed browser hears nothing more.
  client->clear_events();
  fire_title(browser, "late");
  EXPECT_TRUE(client->events().empty());
  EXPECT_TRUE(client->threads_right());
}

TEST(TestEngineLoads, CompletedLoadsFollowBackAndForward) {
  TestEngineScope scope({.complete_loads = true});
  auto client = std::make_shared<EngineTestClient>();
  auto browser = make_browser(client, "https://a.test/1");
  EXPECT_EQ(browser->get_main_frame()->get_url(), "https://a.test/1");
  browser->get_main_frame()->load_url("https://a.test/2");
  run_until_idle();
  browser->go_back();
  run_until_idle();
  EXPECT_EQ(browser->get_main_frame()->get_url(), "https://a.test/1");
  EXPECT_FALSE(browser->can_go_back());
  EXPECT_TRUE(browser->can_go_forward());
  browser->go_forward();
  run_until_idle();
  EXPECT_EQ(browser->get_main_frame()->get_url(), "https://a.test/2");
  EXPECT_EQ(client->events_starting("load_end").size(), 4u);  // 1, 2, back, forward
}

TEST_F(TestEngineTest, AnUnforcedCloseAsksTheArmedBeforeUnloadQuestion) {
  struct StayingClient : EngineTestClient {
    bool on_before_unload_dialog(std::shared_ptr<cef::Browser>,
                                 const std::string&,
                                 bool,
                                 std::shared_ptr<cef::JsDialogCallback> callback) override {
      callback->cont(false, "");  // "stay"
      return true;
    }
  };
  auto client = std::make_shared<StayingClient>();
  auto browser = make_browser(client);
  auto stay = engine().arm_before_unload(browser, "Leave?");
  browser->get_host()->close_browser(false);
  run_until_idle();
  EXPECT_TRUE(stay->answered && stay->handled);
  EXPECT_FALSE(stay->success);
  EXPECT_TRUE(browser->is_valid());
  // A forced close skips the question.
  engine().arm_before_unload(browser, "Leave?");
  browser->get_host()->close_browser(true);
  run_until_idle();
  EXPECT_FALSE(browser->is_valid());
  EXPECT_TRUE(client->has_event("before_close"));
}

TEST_F(TestEngineTest, DownloadsGoWhereTheHandlerSaysOrAreCancelled) {
  auto client = std::make_shared<EngineTestClient>();
  auto browser = make_browser(client);
  auto refused = engine().fire_download(browser, "https://a.test/x.zip", "x.zip", 10);
  EXPECT_FALSE(refused->accepted);  // the client sets no download folder
  EXPECT_TRUE(refused->item.is_canceled());

  client->download_path = "/tmp/dl/x.zip";
  auto download = engine().fire_download(browser, "https://a.test/x.zip", "x.zip", 10);
  ASSERT_TRUE(download->accepted);
  engine().fire_download_progress(browser, download, 4);
  engine().fire_download_done(browser, download, true);
  const auto reports = client->events_starting("download ");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("complete true"), std::string::npos) << reports[1];
  EXPECT_NE(reports[1].find("/tmp/dl/x.zip"), std::string::npos) << reports[1];
}

TEST_F(TestEngineTest, StartUpAndShutdownRunWithoutAnEngine) {
  struct Handler : cef::BrowserProcessHandler {
    int ready = 0;
    void on_context_initialized() override { ++ready; }
  };
  struct App : cef::App {
    std::shared_ptr<Handler> handler = std::make_shared<Handler>();
    std::shared_ptr<cef::BrowserProcessHandler> get_browser_process_handler() override {
      return handler;
    }
  };
  auto app = std::make_shared<App>();
  ASSERT_TRUE(cef::initialize({{"orbitnest", "--url=https://a.test/"}}, {}, app));
  EXPECT_EQ(cef::CommandLine::get_global()->get_switch_value("url"), "https://a.test/");
  cef::run_message_loop();  // runs what is due, then returns: nothing waits on test time
  EXPECT_EQ(app->handler->ready, 1);
  auto client = std::make_shared<EngineTestClient>();
  auto browser = make_browser(client);
  cef::quit_message_loop();
  cef::shutdown();
  EXPECT_FALSE(browser->is_valid());
  EXPECT_TRUE(client->has_event("before_close"));
  EXPECT_EQ(engine().quit_requests(), 1);
  EXPECT_EQ(engine().shutdown_requests(), 1);
  EXPECT_TRUE(cef::RequestContext::create_context({}) != nullptr);
}

TEST(TestEngineScopeEnd, TasksAndTheClockGoWithTheScope) {
  bool ran = false;
  {
    TestEngineScope scope;
    cef::post_delayed_task(cef::ThreadId::ui, task_of([&] { ran = true; }), 10);
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(cef::post_task(cef::ThreadId::ui, task_of([] {})));
  EXPECT_EQ(cef::testing::TestEngine::current(), nullptr);
}

TEST(TestEngineScopeEnd, ABrowserLeftOpenLetsGoOfItsClientEvenWhenTheClientHoldsIt) {
  struct HoldingClient : EngineTestClient {
    std::shared_ptr<cef::Browser> held;
  };
  std::weak_ptr<HoldingClient> gone;
  {
    TestEngineScope scope;
    auto client = std::make_shared<HoldingClient>();
    client->held = make_browser(client);
    gone = client;
  }
  EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace orbitnest::testing
