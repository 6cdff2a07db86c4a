// The browser program killed outright (SIGKILL, which it cannot see coming) takes its whole
// engine with it at once: the engine's main process, its helpers, and a helper slow to notice
// that its parent is gone.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/browser_program.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line.substr(0, 200) + "\n";
  return text;
}

TEST(BrowserKilled, NoEngineProcessOutlivesTheBrowserKilledOutright) {
  testing::TempDir home;
  // The engine as the browser starts it, with one more helper in its process group: one that
  // never notices its parent's end by itself (nor the hang-up of an orphaned group), as an
  // engine's helper that is busy or stopped may not for a long while. Only the end of the whole
  // group ends it. Its command line names the home folder, as the engine's processes do.
  const fs::path engine = home.path() / "engine-with-a-slow-helper";
  testing::write_file(engine,
                      "#!/bin/sh\n"
                      "trap '' HUP\n"
                      "sh -c 'while :; do sleep 1; done' \"$HOME/slow-helper\" &\n"
                      "exec chromium \"$@\"\n");
  fs::permissions(engine, fs::perms::owner_all);

  testing::HttpTestServer server;
  testing::ScriptedResponse page;
  page.headers = {{"content-type", "text/html"}};
  page.body = "<!doctype html><title>Open</title><p>open";
  server.on("/open.html", page);
  testing::BrowserProgram program(ORBITNEST_BROWSER_PROGRAM, home.path(),
                                  testing::free_loopback_port(), {"--url=" + server.url("/open.html")},
                                  {{"ORBITNEST_CHROMIUM", engine.string()}});
  const std::string marker = home.path().string();
  // The page loaded: the engine runs with its helpers, renderer and all.
  ASSERT_TRUE(testing::poll_until(
      [&] {
        for (const auto& request : server.requests())
          if (request.target == "/open.html")
            return true;
        return false;
      },
      60s, 100ms))
      << "the page never loaded";
  std::vector<std::string> running = testing::processes_mentioning(marker, program.pid());
  ASSERT_GE(running.size(), 2u) << lines_of(running);
  ASSERT_NE(lines_of(running).find("slow-helper"), std::string::npos) << lines_of(running);

  ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
  program.wait_for_exit(30s);
  // Gone at once, not whenever each process happens to look at its parent.
  std::vector<std::string> left;
  testing::poll_until(
      [&] {
        left = testing::processes_mentioning(marker);
        return left.empty();
      },
      1s, 20ms);
  EXPECT_TRUE(left.empty()) << "still running:\n" << lines_of(left);
}

}  // namespace
}  // namespace orbitnest
