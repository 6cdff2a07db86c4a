// Quitting with two windows open, each showing a page: from the quit key (ours Ctrl+Q; for
// Chromium, which has no quit key here, the X of its open menu's Exit) sent through XTest to the last process of the browser gone (ours:
// our own process and every engine process of its profile; Chromium: every process of its
// profile), ours beside Debian's Chromium on the same X server, alternating, three rounds each.
// The counters are the medians in ms and their ratio (goal: at most 1.5 times Chromium's), with
// the load average of the machine, since a loaded machine stretches both.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/desktop/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace orbitnest::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 3;

// Whether the process has ended (gone, or a zombie waiting for its parent).
bool ended(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string stat;
  if (!std::getline(in, stat))
    return true;
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

class QuitDesktop {
 public:
  QuitDesktop() {
    auto started = testing::Xvfb::start(1600, 1000, why);
    if (!started)
      return;
    x_.emplace(std::move(*started));
    for (const char* name : {"first", "second"}) {
      testing::ScriptedResponse page;
      page.headers = {{"content-type", "text/html"}};
      page.body = fmt::format(
          "<!doctype html><title>{0} page</title><body style='margin:0;font:20px sans-serif'>"
          "<h1>The {0} page</h1><p>Words to lay out.</p>",
          name);
      server_.on(std::string("/") + name, page);
    }
    input_.emplace(x_->display());
    if (!input_->ok() || input_->keycode_of('q') == 0) {
      why = "no XTest connection with a keyboard map of its own";
      x_.reset();
    }
  }
  bool ready() const { return x_.has_value(); }
  std::string why;

  std::optional<double> ours() {
    testing::TempDir home;
    testing::BrowserProgram program(ORBITNEST_BROWSER_PROGRAM, home.path(),
                                    testing::free_loopback_port(),
                                    {"--url=" + server_.url("/first")},
                                    {{"DISPLAY", x_->display()}, {"ORBITNEST_HEADLESS", "0"}});
    if (!eventually([&] { return shown("first page | orbitnest"); }, 60s)) {
      why = "our window did not show its page";
      return std::nullopt;
    }
    if (!second_window("| orbitnest", {keysym::kControl, 'n'})) {
      why = "our second window did not show its page";
      return std::nullopt;
    }
    const std::string marker = home.path().string();
    const double sent = input_->chord({keysym::kControl, 'q'});
    const bool gone = eventually(
        [&] { return ended(program.pid()) && testing::processes_mentioning(marker).empty(); }, 60s);
    const double ms = epoch_ms() - sent;
    program.wait_for_exit(30s);
    if (!gone) {
      why = "our program did not quit in a minute";
      return std::nullopt;
    }
    return ms;
  }

  std::optional<double> chromium() {
    ChromiumWindow chromium(x_->display(), {server_.url("/first?chromium")}, 1380, 860);
    if (!eventually([&] { return shown("first page - Chromium"); }, 60s)) {
      why = "Chromium's window did not show its page";
      return std::nullopt;
    }
    if (!second_window("- Chromium", {keysym::kControl, 'n'})) {
      why = "Chromium's second window did not show its page";
      return std::nullopt;
    }
    const std::string marker = chromium.profile().string();
    // Its menu's Exit: Chromium here has no quit key of its own.
    input_->chord({keysym::kAlt, 'f'});
    std::this_thread::sleep_for(1500ms);
    const double sent = input_->chord({'x'});
    const bool gone = eventually(
        [&] { return ended(chromium.pid()) && testing::processes_mentioning(marker).empty(); },
        60s);
    const double ms = epoch_ms() - sent;
    chromium.close();
    if (!gone) {
      why = "Chromium did not quit in a minute";
      return std::nullopt;
    }
    return ms;
  }

 private:
  // Whether a window whose name contains `name` shows.
  bool shown(const std::string& name) {
    return find_window_area(input_->connection(), input_->root(), name).has_value();
  }

  // Opens a second window with `keys` and shows the second page in it.
  bool second_window(const std::string& suffix, const std::vector<std::uint32_t>& keys) {
    std::this_thread::sleep_for(1s);
    input_->chord(keys);
    // The new window shows its new-tab page before it takes an address.
    eventually([&] { return shown("New Tab " + suffix); }, 30s);
    std::this_thread::sleep_for(1s);
    x_->run("xdotool key --delay 40 ctrl+l");
    x_->run("xdotool type --delay 5 '" + server_.url("/second") + "'");
    x_->run("xdotool key Return");
    const bool second = eventually([&] { return shown("second page " + suffix); }, 60s);
    std::this_thread::sleep_for(2s);
    return second;
  }

  std::optional<testing::Xvfb> x_;
  testing::HttpTestServer server_;
  std::optional<XInput> input_;
};

void BM_QuitWithTwoWindows(benchmark::State& state) {
  for (auto _ : state) {
    QuitDesktop desktop;
    if (!desktop.ready()) {
      state.SkipWithError(desktop.why.c_str());
      return;
    }
    std::vector<double> ours, chromium;
    for (int round = 0; round < kRounds; ++round) {
      const std::optional<double> mine = desktop.ours();
      const std::optional<double> theirs = mine ? desktop.chromium() : std::nullopt;
      if (!mine || !theirs) {
        state.SkipWithError(desktop.why.c_str());
        return;
      }
      ours.push_back(*mine);
      chromium.push_back(*theirs);
    }
    state.counters["quit_ms"] = median(ours);
    state.counters["quit_max_ms"] = ours.back();
    state.counters["chromium_quit_ms"] = median(chromium);
    state.counters["quit_to_chromium"] =
        state.counters["chromium_quit_ms"] > 0
            ? state.counters["quit_ms"] / state.counters["chromium_quit_ms"]
            : 0;
    state.counters["load_average"] = load_average();
  }
}
BENCHMARK(BM_QuitWithTwoWindows)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orbitnest::bench
