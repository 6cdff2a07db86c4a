// The browser program itself, run on the engine over Debian's Chromium: it starts its engine
// and its first window, and on SIGTERM or SIGINT shuts the engine down and exits with status 0,
// leaving no engine process behind.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/config/app_config.h"
#include "core/persistence/history_store.h"
#include "core/state/browser_store.h"
#include "core/state/session_snapshot.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Command lines (arguments joined by spaces) of every process that mentions `marker`.
std::vector<std::string> processes_mentioning(const std::string& marker, pid_t except = -1) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (std::stoi(name) == except || std::stoi(name) == ::getpid())
      continue;
    std::string command_line;
    try {
      command_line = testing::read_file(entry.path() / "cmdline");
    } catch (...) {
      continue;
    }
    for (char& c : command_line) {
      if (c == '\0')
        c = ' ';
    }
    if (command_line.find(marker) != std::string::npos)
      found.push_back(command_line);
  }
  return found;
}

// One run of the browser program under a home folder of its own.
class BrowserProgram {
 public:
  BrowserProgram(const fs::path& home, std::uint16_t port, std::vector<std::string> arguments)
      : home_(home) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string home_text = home.string();
    const std::string data_home = (home / ".local/share").string();
    const std::string port_text = std::to_string(port);
    arguments.insert(arguments.begin(), ORBITNEST_BROWSER_PROGRAM);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      ::setenv("HOME", home_text.c_str(), 1);
      ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
      ::setenv("ORBITNEST_CDP_PORT", port_text.c_str(), 1);
      std::vector<char*> argv;
      for (auto& argument : arguments)
        argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }

  ~BrowserProgram() {
    // Whatever happened in the test, nothing of this run outlives it.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int round = 0; round < 50 && !processes_mentioning(home_.string()).empty(); ++round) {
      for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
          continue;
        try {
          if (testing::read_file(entry.path() / "cmdline").find(home_.string()) !=
              std::string::npos) {
            ::kill(std::stoi(name), SIGKILL);
          }
        } catch (...) {
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    ::close(out_);
  }

  // Standard output until `text` appears, the program ends or the time is up.
  std::string read_until(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd poll_fd{out_, POLLIN, 0};
      if (::poll(&poll_fd, 1, 200) <= 0)
        continue;
      char buffer[4096];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got <= 0)
        break;
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    return output_;
  }

  // The exit status, or -1 when the program did not exit normally within the limit.
  int wait_for_exit(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

  pid_t pid() const { return pid_; }

 private:
  fs::path home_;
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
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
    bool listening = false;
    for (int round = 0; round < 600 && !listening; ++round) {
      listening = testing::loopback_port_accepts(port);
      if (!listening)
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listening);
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
    for (int round = 0; round < 30; ++round) {
      left = processes_mentioning(home.path().string());
      if (left.empty())
        break;
      std::this_thread::sleep_for(100ms);
    }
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

  bool visited = false;
  for (int round = 0; round < 600 && !visited; ++round) {
    const auto history = persistence::HistoryStore::load_from(data / "history.json");
    visited = !history.entries.empty() && history.entries.front().url == address &&
              history.entries.front().title == "Start Page";
    if (!visited)
      std::this_thread::sleep_for(100ms);
  }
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
