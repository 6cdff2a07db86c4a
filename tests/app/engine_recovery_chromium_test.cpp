// A browser window whose engine goes away under it, on Debian's Chromium: killed outright, ended
// by a termination signal, or closed by a client of the DevTools port. Every way the tabs stay, in
// the window and in the saved session, the page area says what happened, a new engine is started
// and the tab in sight loads again, a tab shown afterwards loads its page, and a new address
// loads. A page closed while the engine stays still closes its tab.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/engine_status.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/adblock/ad_blocker.h"
#include "core/cdp/session.h"
#include "core/persistence/store_file.h"
#include "core/state/session_snapshot.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/engine/engine_process.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/request_context.h"
#include "platform/http/http.h"
#include "platform/json/json.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;

testing::ScriptedResponse titled_page(const std::string& title) {
  testing::ScriptedResponse response;
  response.headers = {{"content-type", "text/html; charset=utf-8"}};
  response.body = "<!DOCTYPE html><title>" + title + "</title><p>" + title;
  return response;
}

class EngineRecoveryOnChromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<testing::HttpTestServer>();
    for (const char* name : {"one", "two", "three"})
      server_->on(fmt::format("/{}.html", name), titled_page(name));
    testing::ScriptedResponse login = titled_page("login");
    login.headers.push_back({"set-cookie", "login=alice; Path=/; Max-Age=3600"});
    server_->on("/login.html", login);
  }
  static void TearDownTestSuite() {
    reset_ui_statics_for_testing();
    server_.reset();
  }

  // An engine of each test's own: the engines a test ends count towards giving up on starting
  // them, and no test may start where another left that count.
  void SetUp() override {
    port_ = testing::free_loopback_port();
    ASSERT_TRUE(cef::initialize(cef::MainArgs{{"orbitnest"}},
                                cef::Settings{.no_sandbox = true, .remote_debugging_port = port_},
                                nullptr));
    appkit::NSApplication::shared().reset_for_testing();
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
    SHARED_ADBLOCKER = std::make_shared<adblock::AdBlocker>();
    SHARED_PRIVACY = shared_privacy_cfg();
  }
  void TearDown() override {
    for (const WindowId id : all_window_ids())
      close_window_by_id(id);
    testing::run_loop_until([] { return no_windows_open(); }, 20s);
    EXPECT_TRUE(no_windows_open());
    reset_ui_statics_for_testing();
    cef::shutdown();
  }

  static std::string url(std::string_view path) { return server_->url(path); }

  // Reads the first window when it is free to read; none otherwise.
  template <typename R>
  static std::optional<R> read_window(const std::function<R(BrowserUi&)>& read) {
    BrowserUiHandle handle = ui_for_id(1);
    if (!handle || handle->is_taken())
      return std::nullopt;
    auto lease = handle->take();
    return read(*lease);
  }

  // The tab shows the address, has finished loading and has its page.
  static bool loaded(std::uint64_t tab_id, const std::string& address) {
    return read_window<bool>([&](BrowserUi& ui) {
             const state::TabMeta* tab = ui.store.tab(tab_id);
             return tab && tab->url == address && !tab->loading &&
                    ui.tab_browsers.contains(tab_id);
           }).value_or(false);
  }

  static std::uint64_t active_tab() {
    return read_window<std::uint64_t>(
               [](BrowserUi& ui) { return ui.store.active_tab_id().value_or(0); })
        .value_or(0);
  }

  static std::vector<std::string> saved_tab_addresses() {
    mac::flush_session_saves();
    std::vector<std::string> addresses;
    if (auto snapshot = state::SessionSnapshot::load())
      for (const auto& tab : state::BrowserStore::from_session_snapshot(*snapshot).tabs)
        addresses.push_back(tab.url);
    return addresses;
  }

  // Two tabs, the second in sight; `end_engine` makes the engine go away; then everything a
  // person needs comes back.
  void expect_recovery_from(const std::function<void()>& end_engine) {
    create_browser_window(false, url("/one.html"), true);
    const std::uint64_t first = active_tab();
    ASSERT_TRUE(testing::run_loop_until([&] { return loaded(first, url("/one.html")); }));
    open_url_in_new_tab(url("/two.html"), false);
    const std::uint64_t second = active_tab();
    ASSERT_NE(second, first);
    ASSERT_TRUE(testing::run_loop_until([&] { return loaded(second, url("/two.html")); }));
    const std::vector<std::string> both = {url("/one.html"), url("/two.html")};
    ASSERT_EQ(saved_tab_addresses(), both);
    const pid_t engine = cef::detail::engine_pid();
    ASSERT_GT(engine, 0);

    end_engine();

    // The pages go; the tabs stay, and the page area says why.
    std::size_t tabs_while_gone = 0;
    std::string notice;
    ASSERT_TRUE(testing::run_loop_until([&] {
      return read_window<bool>([&](BrowserUi& ui) {
               const appkit::NSTextField* shown = engine_notice_in(*ui.web_container);
               if (!ui.tab_browsers.empty() || shown == nullptr)
                 return false;
               tabs_while_gone = ui.store.tabs.size();
               notice = shown->string_value();
               return !shown->is_hidden_or_has_hidden_ancestor();
             }).value_or(false);
    })) << "the window never said the engine went away";
    EXPECT_EQ(tabs_while_gone, 2u);
    EXPECT_EQ(notice, std::string(kEngineStoppedMessage));
    EXPECT_EQ(saved_tab_addresses(), both);

    // A new engine runs, and the tab in sight loads again; the notice goes with it.
    ASSERT_TRUE(testing::run_loop_until(
        [&] {
          const pid_t now = cef::detail::engine_pid();
          return now > 0 && now != engine && loaded(second, url("/two.html"));
        },
        60s))
        << "the engine did not come back with the page in sight";
    EXPECT_FALSE(cef::engine_lost());
    EXPECT_TRUE(read_window<bool>([](BrowserUi& ui) {
                  return engine_notice_in(*ui.web_container) == nullptr;
                }).value_or(false))
        << "the notice stayed over the page";
    EXPECT_EQ(saved_tab_addresses(), both);

    // The other tab loads as it is shown, and a new address loads in a new tab.
    activate_tab(first);
    ASSERT_TRUE(testing::run_loop_until([&] { return loaded(first, url("/one.html")); }))
        << "the tab shown after the engine came back did not load";
    open_url_in_new_tab(url("/three.html"), false);
    const std::uint64_t third = active_tab();
    ASSERT_TRUE(testing::run_loop_until([&] { return loaded(third, url("/three.html")); }))
        << "a new address did not load";
    EXPECT_EQ(saved_tab_addresses(),
              (std::vector<std::string>{url("/one.html"), url("/two.html"), url("/three.html")}));
  }

  static std::unique_ptr<testing::HttpTestServer> server_;
  static inline int port_ = 0;
};

std::unique_ptr<testing::HttpTestServer> EngineRecoveryOnChromium::server_;

// How the engine ends. A signal ends it as a system shutdown or a person's `kill` would: killed
// outright it says nothing, while on a termination signal it closes its pages one by one, cleanly,
// before its connection ends; closed by a client of its port, it does the same while it still
// answers. None of those closes may be taken for a page its tab was closed for.
struct EngineEnd {
  const char* name;
  std::function<void(int port)> end;
};

void send_signal(int signal_number) {
  ASSERT_EQ(::kill(cef::detail::engine_pid(), signal_number), 0);
}

void close_over_port(int port) {
  auto version = http::get(fmt::format("http://127.0.0.1:{}/json/version", port));
  ASSERT_TRUE(version && version->is_success()) << "the DevTools port did not answer";
  auto parsed = json::parse_strict(version->body);
  ASSERT_TRUE(parsed && parsed->is_object());
  auto client = cdp::CdpSession::connect(parsed->value("webSocketDebuggerUrl", std::string()));
  ASSERT_TRUE(client) << client.error().to_string();
  // Answered or cut off as the engine goes: either way it is on its way out.
  (void)client->call("Browser.close", json::Value::object());
}

class EngineEndsOnChromium : public EngineRecoveryOnChromium,
                             public ::testing::WithParamInterface<EngineEnd> {};

TEST_P(EngineEndsOnChromium, TheWindowSaysSoTheEngineStartsAgainAndTheTabsStay) {
  const int port = port_;
  expect_recovery_from([&] { GetParam().end(port); });
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnd,
    EngineEndsOnChromium,
    ::testing::Values(EngineEnd{"KilledOutright", [](int) { send_signal(SIGKILL); }},
                      EngineEnd{"Terminated", [](int) { send_signal(SIGTERM); }},
                      EngineEnd{"Interrupted", [](int) { send_signal(SIGINT); }},
                      EngineEnd{"HungUp", [](int) { send_signal(SIGHUP); }},
                      EngineEnd{"ClosedOverItsPort", close_over_port}),
    [](const ::testing::TestParamInfo<EngineEnd>& info) { return std::string(info.param.name); });

// An engine binary that starts Debian's Chromium, except on the runs given (counted from 1),
// when it ends at once; it counts its runs in a file beside it.
struct FlakyEngine {
  std::filesystem::path folder;
  std::filesystem::path binary;

  explicit FlakyEngine(const std::string& failing_runs) {
    folder = std::filesystem::temp_directory_path() /
             fmt::format("orbitnest-flaky-engine-{}", ::getpid());
    std::filesystem::create_directories(folder);
    binary = folder / "engine";
    auto chromium = cef::detail::find_engine_binary("");
    EXPECT_TRUE(chromium);
    std::ofstream script(binary);
    script << "#!/bin/sh\n"
           << "n=$(cat \"$0.runs\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$0.runs\"\n"
           << "case \" " << failing_runs << " \" in *\" $n \"*) exit 1;; esac\n"
           << "exec " << chromium.value_or("chromium") << " \"$@\"\n";
    script.close();
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  }
  ~FlakyEngine() { std::filesystem::remove_all(folder); }

  int runs() const {
    std::ifstream in(binary.string() + ".runs");
    int n = 0;
    in >> n;
    return n;
  }
};

// A new engine that fails to start is tried again after a pause; one that keeps failing is given
// up on after a few tries, and the page area says so instead of that it is starting again.
TEST_F(EngineRecoveryOnChromium, AFailedStartIsTriedAgainAndOneThatKeepsFailingIsToldOf) {
  for (const bool keeps_failing : {false, true}) {
    SCOPED_TRACE(keeps_failing ? "every start fails" : "one start fails");
    for (const WindowId id : all_window_ids())
      close_window_by_id(id);
    testing::run_loop_until([] { return no_windows_open(); }, 20s);
    cef::shutdown();
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
    FlakyEngine flaky(keeps_failing ? "2 3 4 5 6 7 8 9" : "2");
    ASSERT_TRUE(cef::load_library(flaky.binary.string()));
    ASSERT_TRUE(cef::initialize(cef::MainArgs{{"orbitnest"}}, cef::Settings{.no_sandbox = true},
                                nullptr));
    ASSERT_TRUE(cef::load_library(""));  // later starts of this program use Chromium itself

    create_browser_window(false, url("/one.html"), true);
    const std::uint64_t tab = active_tab();
    ASSERT_TRUE(testing::run_loop_until([&] { return loaded(tab, url("/one.html")); }));
    const pid_t engine = cef::detail::engine_pid();
    ASSERT_EQ(::kill(engine, SIGKILL), 0);

    if (!keeps_failing) {
      ASSERT_TRUE(testing::run_loop_until(
          [&] {
            const pid_t now = cef::detail::engine_pid();
            return now > 0 && now != engine && loaded(tab, url("/one.html"));
          },
          60s))
          << "the engine was not tried again after a failed start";
      EXPECT_EQ(flaky.runs(), 3);
      continue;
    }
    std::string notice;
    ASSERT_TRUE(testing::run_loop_until(
        [&] {
          return read_window<bool>([&](BrowserUi& ui) {
                   const appkit::NSTextField* shown = engine_notice_in(*ui.web_container);
                   notice = shown ? shown->string_value() : "";
                   return notice == kEngineFailedMessage;
                 }).value_or(false);
        },
        60s))
        << "the window did not say the engine could not be started; it says: " << notice;
    const int runs = flaky.runs();
    EXPECT_GE(runs, 3);
    EXPECT_TRUE(cef::engine_lost());
    EXPECT_EQ(saved_tab_addresses(), std::vector<std::string>{url("/one.html")});
    // Given up for good: no start follows.
    testing::run_loop_until([] { return false; }, 6s);
    EXPECT_EQ(flaky.runs(), runs);
    EXPECT_EQ(cef::detail::engine_pid(), -1);
  }
}

// The cookies of the default profile's tab, or of an isolated space's (none: the default's).
std::size_t cookies_of(const std::shared_ptr<cef::RequestContext>& context, const std::string& at) {
  auto manager = (context ? context : cef::RequestContext::get_global_context())->get_cookie_manager();
  auto cookies = manager->get_cookies_for_url(at);
  EXPECT_TRUE(cookies) << cookies.error();
  return cookies ? cookies->size() : 0;
}

// An isolated space's context lives on the engine: a new engine makes it again, with the cookies
// it had stored, before its tab loads again, and the default profile still sees none of them.
TEST_F(EngineRecoveryOnChromium, AnIsolatedSpaceKeepsItsCookiesAndItsIsolationOnANewEngine) {
  create_browser_window(false, url("/one.html"), true);
  const std::uint64_t plain = active_tab();
  ASSERT_TRUE(testing::run_loop_until([&] { return loaded(plain, url("/one.html")); }));
  ui_for_id(1)->take()->store.space_mut(2)->isolated = true;
  open_url_in_space_in_window(1, 2, url("/login.html"), false);
  const std::uint64_t isolated = active_tab();
  ASSERT_NE(isolated, plain);
  ASSERT_TRUE(testing::run_loop_until([&] { return loaded(isolated, url("/login.html")); }));
  auto space_context = [] {
    auto ui = ui_for_id(1)->take();
    return request_context_for_tab_space(*ui, 2);
  };
  ASSERT_NE(space_context(), nullptr);
  // As a store made earlier (the space's contexts store theirs as they go and at shutdown).
  ASSERT_TRUE(space_context()->store_cookies());
  ASSERT_EQ(cookies_of(space_context(), url("/")), 1u);
  ASSERT_EQ(cookies_of(nullptr, url("/")), 0u);
  const pid_t engine = cef::detail::engine_pid();
  const std::size_t requests_before = server_->request_count();

  ASSERT_EQ(::kill(engine, SIGKILL), 0);

  ASSERT_TRUE(testing::run_loop_until(
      [&] {
        const pid_t now = cef::detail::engine_pid();
        return now > 0 && now != engine && loaded(isolated, url("/login.html"));
      },
      60s))
      << "the isolated space's tab did not load on the new engine";
  EXPECT_EQ(cookies_of(space_context(), url("/")), 1u) << "the space lost its login";
  EXPECT_EQ(cookies_of(nullptr, url("/")), 0u) << "the default profile got the space's login";
  activate_tab(plain);
  ASSERT_TRUE(testing::run_loop_until([&] { return loaded(plain, url("/one.html")); }));
  // What each page sent when it loaded again: the space's login, and nothing in the profile.
  std::optional<std::string> login_cookie, plain_cookie;
  bool plain_asked = false;
  const auto requests = server_->requests();
  for (std::size_t i = requests_before; i < requests.size(); ++i) {
    if (requests[i].path() == "/login.html" && !login_cookie)
      login_cookie = requests[i].header("cookie").value_or("");
    if (requests[i].path() == "/one.html" && !plain_asked) {
      plain_asked = true;
      plain_cookie = requests[i].header("cookie");
    }
  }
  EXPECT_EQ(login_cookie, std::optional<std::string>("login=alice"));
  EXPECT_TRUE(plain_asked);
  EXPECT_EQ(plain_cookie, std::nullopt);
}

// The other side of the same line: a page closed by someone else while the engine stays (here a
// client of the port) is a page gone for good, and its tab goes with it.
TEST_F(EngineRecoveryOnChromium, APageClosedWhileTheEngineStaysClosesItsTab) {
  create_browser_window(false, url("/one.html"), true);
  const std::uint64_t first = active_tab();
  ASSERT_TRUE(testing::run_loop_until([&] { return loaded(first, url("/one.html")); }));
  open_url_in_new_tab(url("/two.html"), false);
  const std::uint64_t second = active_tab();
  ASSERT_TRUE(testing::run_loop_until([&] { return loaded(second, url("/two.html")); }));

  auto list = http::get(fmt::format("http://127.0.0.1:{}/json/list", port_));
  ASSERT_TRUE(list && list->is_success()) << "the DevTools port did not answer";
  auto targets = json::parse_strict(list->body);
  ASSERT_TRUE(targets && targets->is_array());
  std::string target;
  for (const auto& info : *targets)
    if (info.value("url", std::string()) == url("/two.html"))
      target = info.value("id", std::string());
  ASSERT_FALSE(target.empty()) << list->body;
  auto closed = http::get(fmt::format("http://127.0.0.1:{}/json/close/{}", port_, target));
  ASSERT_TRUE(closed && closed->is_success());

  ASSERT_TRUE(testing::run_loop_until([&] {
    return read_window<bool>([&](BrowserUi& ui) { return ui.store.tab(second) == nullptr; })
        .value_or(false);
  })) << "the tab of the closed page stayed";
  EXPECT_EQ(saved_tab_addresses(), std::vector<std::string>{url("/one.html")});
  EXPECT_TRUE(loaded(first, url("/one.html")));
  EXPECT_TRUE(read_window<bool>([](BrowserUi& ui) {
                return engine_notice_in(*ui.web_container) == nullptr;
              }).value_or(false))
      << "the window said the engine stopped";
}

}  // namespace
}  // namespace orbitnest::mac
