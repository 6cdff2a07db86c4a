// Isolated request contexts made on a folder keep their cookies there between runs of the
// engine, on Debian's Chromium: what a page set comes back in a context made later on the same
// folder, also after the engine was shut down and started again; a removed folder stays removed.

#include <algorithm>
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/request_context.h"
#include "platform/cef/task.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::cef {
namespace {

using namespace std::chrono_literals;
using testing::EngineTestClient;
using testing::ScriptedResponse;

class IsolatedContextStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensure_engine_running();
    auto response = ScriptedResponse::text("<title>set</title>");
    response.headers = {{"content-type", "text/html"},
                        {"set-cookie", "session_flavour=oat; Path=/"},
                        {"set-cookie", "kept_flavour=rye; Path=/; Max-Age=3600"}};
    server.on("/set", response);
    server.on("/show", ScriptedResponse::text("<title>show</title>"));
  }

  // Loads /set in a browser of the context and closes the browser again.
  void visit_setter(const std::shared_ptr<RequestContext>& context) {
    auto client = std::make_shared<EngineTestClient>();
    auto browser = testing::open_browser(client, server.url("/set"), context);
    ASSERT_NE(browser, nullptr);
    browser->get_host()->close_browser(true);
    ASSERT_TRUE(testing::wait_for_event(*client, "before_close", 10s));
  }

  std::vector<std::string> cookie_names(const std::shared_ptr<RequestContext>& context) {
    auto cookies = context->get_cookie_manager()->get_cookies_for_url(server.url("/"));
    EXPECT_TRUE(cookies) << cookies.error();
    std::vector<std::string> names;
    if (cookies)
      for (const auto& cookie : *cookies)
        names.push_back(cookie.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::HttpTestServer server;
  testing::TempDir profiles;
};

TEST_F(IsolatedContextStorage, CookiesComeBackInALaterContextAndAfterAnEngineRestart) {
  const auto folder = profiles / "space_a";
  std::filesystem::create_directories(folder);
  {
    auto context = RequestContext::create_context(
        {.cache_path = folder.string(), .persist_session_cookies = true});
    ASSERT_NE(context, nullptr);
    visit_setter(context);
    EXPECT_EQ(cookie_names(context), (std::vector<std::string>{"kept_flavour", "session_flavour"}));
  }  // going away writes the cookies out
  const auto file = folder / "cookies.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto again = RequestContext::create_context(
      {.cache_path = folder.string(), .persist_session_cookies = true});
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(cookie_names(again), (std::vector<std::string>{"kept_flavour", "session_flavour"}));
  // The page sees them too, and the global context never had them.
  {
    auto client = std::make_shared<EngineTestClient>();
    auto browser = testing::open_browser(client, server.url("/show"), again);
    ASSERT_NE(browser, nullptr);
    // The engine may ask for the page's icon after the page: the page's own request is looked up.
    const auto requests = server.requests();
    const auto shown = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& request) { return request.path() == "/show"; });
    ASSERT_NE(shown, requests.end());
    EXPECT_NE(shown->header("cookie").value_or("").find("kept_flavour=rye"), std::string::npos);
    browser->get_host()->close_browser(true);
    ASSERT_TRUE(testing::wait_for_event(*client, "before_close", 10s));
  }
  EXPECT_TRUE(cookie_names(RequestContext::get_global_context()).empty());

  // A cookie set while the context lives is written out by the engine's shutdown.
  Cookie late;
  late.name = "late_flavour";
  late.value = "spelt";
  late.expires = 4102444800.0;  // 2100
  ASSERT_TRUE(again->get_cookie_manager()->set_cookie(server.url("/"), late));
  shutdown();
  testing::ensure_engine_running();
  auto after_restart = RequestContext::create_context(
      {.cache_path = folder.string(), .persist_session_cookies = true});
  ASSERT_NE(after_restart, nullptr);
  EXPECT_EQ(cookie_names(after_restart),
            (std::vector<std::string>{"kept_flavour", "late_flavour", "session_flavour"}));
  again.reset();  // made by the engine that is gone: nothing to write
}

TEST_F(IsolatedContextStorage, AContextMadeWhileAnotherLivesOnItsFolderStartsWithItsCookies) {
  // A window's browsers may still be closing, holding the old context, when the space's next
  // context is made: the new one must not start from an older file.
  const auto folder = profiles / "space_overlap";
  std::filesystem::create_directories(folder);
  auto first = RequestContext::create_context(
      {.cache_path = folder.string(), .persist_session_cookies = true});
  ASSERT_NE(first, nullptr);
  visit_setter(first);
  ASSERT_FALSE(std::filesystem::exists(folder / "cookies.json"));

  auto second = RequestContext::create_context(
      {.cache_path = folder.string(), .persist_session_cookies = true});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(cookie_names(second), (std::vector<std::string>{"kept_flavour", "session_flavour"}));
  first.reset();
  second.reset();
}

// Holds a context until it runs on the engine's reading thread and lets it go there.
class LetGoOnEngineThread : public Task {
 public:
  LetGoOnEngineThread(std::shared_ptr<RequestContext> context, std::atomic<bool>& done)
      : context_(std::move(context)), done_(done) {}
  void execute() override {
    context_.reset();
    done_ = currently_on(ThreadId::io);
  }

 private:
  std::shared_ptr<RequestContext> context_;
  std::atomic<bool>& done_;
};

TEST_F(IsolatedContextStorage, AContextLetGoOnTheEngineThreadStillWritesItsCookies) {
  // A closing browser's report may drop the last hold on its context on the thread that reads
  // the engine's answers, where waiting for the engine's cookies would wait for itself.
  const auto folder = profiles / "space_io";
  std::filesystem::create_directories(folder);
  auto context = RequestContext::create_context(
      {.cache_path = folder.string(), .persist_session_cookies = true});
  ASSERT_NE(context, nullptr);
  visit_setter(context);
  std::atomic<bool> let_go_on_engine_thread = false;
  ASSERT_TRUE(post_task(ThreadId::io, std::make_shared<LetGoOnEngineThread>(std::move(context),
                                                                            let_go_on_engine_thread)));
  ASSERT_TRUE(testing::run_loop_until([&] { return let_go_on_engine_thread.load(); }, 10s));
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return std::filesystem::exists(folder / "cookies.json"); }, 10s));

  auto later = RequestContext::create_context(
      {.cache_path = folder.string(), .persist_session_cookies = true});
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(cookie_names(later), (std::vector<std::string>{"kept_flavour", "session_flavour"}));
}

TEST_F(IsolatedContextStorage, SessionCookiesStayOutUnlessPersistedAndARemovedFolderStaysRemoved) {
  const auto folder = profiles / "space_b";
  std::filesystem::create_directories(folder);
  {
    auto context = RequestContext::create_context({.cache_path = folder.string()});
    ASSERT_NE(context, nullptr);
    visit_setter(context);
  }
  auto later = RequestContext::create_context({.cache_path = folder.string()});
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(cookie_names(later), std::vector<std::string>{"kept_flavour"});

  // The space's storage is discarded while its context still lives.
  std::filesystem::remove_all(folder);
  later.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(IsolatedContextStorage, ADamagedCookieFileGivesAnEmptyContextAndIsKeptAside) {
  const auto folder = profiles / "space_c";
  std::filesystem::create_directories(folder);
  testing::write_file(folder / "cookies.json", "{\"cookies\": [ {broken");
  {
    auto context = RequestContext::create_context(
        {.cache_path = folder.string(), .persist_session_cookies = true});
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(cookie_names(context).empty());
    visit_setter(context);
  }
  auto later = RequestContext::create_context(
      {.cache_path = folder.string(), .persist_session_cookies = true});
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(cookie_names(later), (std::vector<std::string>{"kept_flavour", "session_flavour"}));
  EXPECT_FALSE(std::filesystem::exists(folder / "cookies.json.tmp"));
  EXPECT_EQ(testing::read_file(folder / "cookies.json.damaged"), "{\"cookies\": [ {broken");
}

}  // namespace
}  // namespace orbitnest::cef
