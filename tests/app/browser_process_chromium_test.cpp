// The browser program itself, run on the engine over Debian's Chromium: it starts its engine
// and its first window, and on SIGTERM or SIGINT shuts the engine down and exits with status 0,
// leaving no engine process behind.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/persistence/history_store.h"
#include "core/state/browser_store.h"
#include "core/state/session_snapshot.h"
#include "tests/support/browser_program.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::processes_mentioning;

// The program under a home folder of its own.
class BrowserProgram : public testing::BrowserProgram {
 public:
  BrowserProgram(const fs::path& home, std::uint16_t port, std::vector<std::string> arguments)
      : testing::BrowserProgram(ORBITNEST_BROWSER_PROGRAM, home, port, std::move(arguments)) {}
};

TEST(BrowserProcess, RunsTheEngineAndQuitsCleanlyOnSigtermAndSigint) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
    testing::TempDir home;
    const fs::path data = home.path() / ".local/share/orbitnest";
    config::AppConfig config;
    config.proxy_server = "  http://127.0.0.1:9  ";
    ASSERT_TRUE(config.save_to(data / "config.json").has_value());
    const std::uint16_t port = testing::free_loopback_port();

    BrowserProgram program(home.path(), port, {"--url=  https://start.test/ "});
    // The engine's DevTools port answers once the browser runs.
    ASSERT_TRUE(testing::poll_until([&] { return testing::loopback_port_accepts(port); }, 60s, 100ms))
        << "the engine's DevTools port never answered";
    EXPECT_TRUE(fs::is_directory(data / "profile"));
    EXPECT_TRUE(fs::is_directory(data / "space_profiles"));
    bool proxy_in_effect = false;
    for (const auto& command_line : processes_mentioning(home.path().string(), program.pid())) {
      if (command_line.find("--proxy-server=http://127.0.0.1:9") != std::string::npos)
        proxy_in_effect = true;
    }
    EXPECT_TRUE(proxy_in_effect);

    ASSERT_EQ(::kill(program.pid(), signal_number), 0);
    EXPECT_EQ(program.wait_for_exit(60s), 0);

    // The engine's own helper processes may take a moment to see their parent go.
    std::vector<std::string> left;
    testing::poll_until(
        [&] {
          left = processes_mentioning(home.path().string());
          return left.empty();
        },
        3s, 100ms);
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

// The start address opens in the first window: its page loads, the visit and the tab reach the
// files, and the quit saves the session once with that tab.
TEST(BrowserProcess, OpensTheStartAddressInItsWindowAndSavesItOnQuit) {
  testing::HttpTestServer server;
  testing::ScriptedResponse page;
  page.headers = {{"content-type", "text/html"}};
  page.body = "<!doctype html><title>Start Page</title><p>hello";
  server.on("/start.html", page);
  const std::string address = server.url("/start.html");
  testing::TempDir home;
  const fs::path data = home.path() / ".local/share/orbitnest";
  BrowserProgram program(home.path(), testing::free_loopback_port(), {"--url=" + address});

  const bool visited = testing::poll_until(
      [&] {
        const auto history = persistence::HistoryStore::load_from(data / "history.json");
        return !history.entries.empty() && history.entries.front().url == address &&
               history.entries.front().title == "Start Page";
      },
      60s, 100ms);
  ASSERT_TRUE(visited) << program.read_until("\n", 1s);
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.wait_for_exit(60s), 0);
  auto snapshot = state::SessionSnapshot::load_from(data / "session.json");
  ASSERT_TRUE(snapshot);
  const auto store = state::BrowserStore::from_session_snapshot(std::move(*snapshot));
  ASSERT_EQ(store.tabs.size(), 1u);
  EXPECT_EQ(store.tabs[0].url, address);
  EXPECT_EQ(store.tabs[0].title, "Start Page");
}

}  // namespace
}  // namespace orbitnest
