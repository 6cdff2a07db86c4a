// The browser program killed outright (SIGKILL, which it cannot see coming) takes its whole
// engine with it at once: the engine's main process, its helpers, a helper slow to notice that
// its parent is gone, and nothing of the engine's runs on outside its group.

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/browser_program.h"
#include "tests/support/engine_loop.h"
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

// The process group of the engine the program started: its main process is the program's child
// that names the home folder (its profile is there). -1 while there is none.
pid_t engine_group(pid_t program, const std::string& home) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat;
    std::getline(stat_file, stat);
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    char state = 0;
    long parent = 0, group = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3 ||
        parent != program)
      continue;
    const std::string cmdline = testing::read_process_file(entry.path() / "cmdline");
    if (cmdline.find(home) != std::string::npos)
      return static_cast<pid_t>(group);
  }
  return -1;
}

TEST(BrowserKilled, NoEngineProcessOutlivesTheBrowserKilledOutright) {
  testing::TempDir home;
  testing::HttpTestServer server;
  testing::ScriptedResponse page;
  page.headers = {{"content-type", "text/html"}};
  page.body = "<!doctype html><title>Open</title><p>open";
  server.on("/open.html", page);
  testing::BrowserProgram program(ORBITNEST_BROWSER_PROGRAM, home.path(),
                                  testing::free_loopback_port(),
                                  {"--url=" + server.url("/open.html")});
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
  const pid_t group = engine_group(program.pid(), marker);
  ASSERT_GT(group, 0) << lines_of(testing::processes_mentioning(marker, program.pid()));

  // One more helper in the engine's group, that never notices its parent's end by itself (nor
  // the hang-up of a group left orphaned), as a helper of the engine's that is busy, stopped or
  // slow may not for a long while: only the end of the whole group ends it.
  const pid_t slow_helper = ::fork();
  if (slow_helper == 0) {
    ::signal(SIGHUP, SIG_IGN);
    if (::setpgid(0, group) != 0)
      ::_exit(3);
    while (true)
      ::pause();
  }
  ASSERT_GT(slow_helper, 0);
  ASSERT_TRUE(testing::poll_until([&] { return ::getpgid(slow_helper) == group; }, 5s))
      << "the stand-in did not join the engine's group";

  ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
  program.wait_for_exit(30s);
  // Gone at once, not whenever each process happens to look at its parent; and the engine's
  // crash handlers, which live outside its group, go as they lose the engine.
  int status = 0;
  const bool helper_ended = testing::poll_until(
      [&] { return ::waitpid(slow_helper, &status, WNOHANG) == slow_helper; }, 1s, 10ms);
  if (!helper_ended) {
    ::kill(slow_helper, SIGKILL);
    ::waitpid(slow_helper, &status, 0);
  }
  EXPECT_TRUE(helper_ended) << "a helper in the engine's group outlived the browser";
  std::vector<std::string> left;
  testing::poll_until(
      [&] {
        left = testing::processes_mentioning(marker);
        return left.empty();
      },
      3s, 20ms);
  EXPECT_TRUE(left.empty()) << "still running:\n" << lines_of(left);
}

}  // namespace
}  // namespace orbitnest
