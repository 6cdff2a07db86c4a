// From a key press to its character painted: a key sent through XTest to a focused textarea,
// timed until the character's pixels changed on the X server's screen, ours beside Debian's
// Chromium in its own window on the same server. What a person sees, not the page's handler.
// Each browser runs in turns of ten presses, alternating with the other and taking the first
// turn of a pair in turn, until each had 200; the counters are the means, medians and p90s in
// ms and the ratios of the means and of the medians (goal: at most 1.05 times Chromium's).
// A character is painted on the engine's frame clock: the pause before each press is random
// over more than a frame, or the presses would keep one phase of that clock and a run would
// measure that phase. Between two timed presses a BackSpace
// erases the character again, so every character is painted at the same place.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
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

constexpr int kPresses = 200;
constexpr int kPressesPerTurn = 10;
constexpr std::uint32_t kBackSpace = 0xff08;

// A textarea filling the page, with big black letters and no caret to blink.
std::string typing_page() {
  return "<!doctype html><title>Typing Page</title><body style='margin:0'>"
         "<textarea autofocus spellcheck=false style='position:fixed;inset:0;width:100%;"
         "height:100%;box-sizing:border-box;padding:40px;border:0;outline:0;resize:none;"
         "background:#fff;color:#000;caret-color:transparent;font:bold 56px monospace'>"
         "</textarea>";
}

// The box of the pixels that differ between two pictures of `area`, in screen coordinates.
std::optional<ScreenArea> changed_box(ScreenArea area,
                                      const std::vector<std::uint32_t>& before,
                                      const std::vector<std::uint32_t>& after) {
  if (before.size() != after.size() || before.empty())
    return std::nullopt;
  int left = area.width, top = area.height, right = -1, bottom = -1;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * area.width + x;
      if (((before[i] ^ after[i]) & 0xffffff) == 0)
        continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0)
    return std::nullopt;
  return ScreenArea{area.x + left - 6, area.y + top - 6, right - left + 13, bottom - top + 13};
}

class TypingDesktop {
 public:
  TypingDesktop() {
    auto started = testing::Xvfb::start(1600, 1000, why);
    if (!started)
      return;
    x_.emplace(std::move(*started));
    testing::ScriptedResponse page;
    page.headers = {{"content-type", "text/html"}, {"cache-control", "no-store"}};
    page.body = typing_page();
    server_.on("/typing", page);
    input_.emplace(x_->display());
    if (!input_->ok() || input_->keycode_of('a') == 0 || input_->keycode_of(kBackSpace) == 0) {
      why = "no XTest connection with a keyboard map of its own";
      x_.reset();
    }
  }
  bool ready() const { return x_.has_value(); }
  std::string why;

  // One turn in our window: `presses` latencies appended; false when the window or the page
  // did not show.
  bool ours_turn(std::vector<double>& latencies) {
    testing::TempDir home;
    testing::BrowserProgram program(ORBITNEST_BROWSER_PROGRAM, home.path(),
                                    testing::free_loopback_port(),
                                    {"--url=" + server_.url("/typing")},
                                    {{"DISPLAY", x_->display()}, {"ORBITNEST_HEADLESS", "0"}});
    const bool ok = turn("Typing Page | orbitnest", latencies);
    ::kill(program.pid(), SIGTERM);
    program.wait_for_exit(30s);
    return ok;
  }

  bool chromium_turn(std::vector<double>& latencies) {
    ChromiumWindow chromium(x_->display(), {server_.url("/typing?chromium")}, 1380, 860);
    const bool ok = turn("Typing Page - Chromium", latencies);
    chromium.close();
    return ok;
  }

 private:
  bool turn(const std::string& window_name, std::vector<double>& latencies) {
    xcb_connection_t* conn = input_->connection();
    const xcb_window_t root = input_->root();
    std::optional<ScreenArea> window;
    if (!eventually([&] { return (window = find_window_area(conn, root, window_name)).has_value(); },
                    60s)) {
      why = fmt::format("no window named \"{}\" showed", window_name);
      return false;
    }
    std::this_thread::sleep_for(3s);
    // A click on the page gives the textarea the keyboard.
    input_->move_to(window->x + window->width / 2, window->y + window->height / 2 + 100);
    std::this_thread::sleep_for(100ms);
    input_->click();
    std::this_thread::sleep_for(1s);
    // Where a character lands: the box of what the first press changed.
    const std::vector<std::uint32_t> blank = screen_pixels(conn, root, *window);
    input_->chord({'a'});
    std::optional<ScreenArea> glyph;
    eventually(
        [&] { return (glyph = changed_box(*window, blank, screen_pixels(conn, root, *window))).has_value(); },
        10s);
    if (!glyph) {
      why = fmt::format("typing in \"{}\" changed nothing on the screen", window_name);
      return false;
    }
    std::this_thread::sleep_for(300ms);
    input_->chord({kBackSpace});
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < kPressesPerTurn; ++i) {
      const std::optional<double> painted =
          time_until_changed(conn, root, *glyph, [&] { return input_->chord({'a'}); });
      if (painted)
        latencies.push_back(*painted);
      std::this_thread::sleep_for(random_pause());
      time_until_changed(conn, root, *glyph, [&] { return input_->chord({kBackSpace}); });
      std::this_thread::sleep_for(random_pause());
    }
    return true;
  }

  // Not in step with the frame clock: 150 ms and up to 20 more, in microseconds.
  std::chrono::microseconds random_pause() {
    return std::chrono::microseconds(150'000 + std::uniform_int_distribution<int>(0, 20'000)(random_));
  }

  std::optional<testing::Xvfb> x_;
  testing::HttpTestServer server_;
  std::mt19937 random_{std::random_device{}()};
  std::optional<XInput> input_;
};

void report(benchmark::State& state, const std::string& prefix, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters[prefix + "median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters[prefix + "p90_ms"] = ms.empty() ? 0 : ms[ms.size() * 9 / 10];
  state.counters[prefix + "mean_ms"] =
      ms.empty() ? 0 : std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  state.counters[prefix + "presses"] = static_cast<double>(ms.size());
}

void BM_KeyToCharacterPainted(benchmark::State& state) {
  for (auto _ : state) {
    TypingDesktop desktop;
    if (!desktop.ready()) {
      state.SkipWithError(desktop.why.c_str());
      return;
    }
    std::vector<double> ours, chromium;
    // Whichever runs second in a pair starts while the first one's processes are still going
    // away: each goes first in half the pairs.
    for (int turn = 0; turn < kPresses / kPressesPerTurn; ++turn) {
      const bool ok = turn % 2 == 0
                          ? desktop.ours_turn(ours) && desktop.chromium_turn(chromium)
                          : desktop.chromium_turn(chromium) && desktop.ours_turn(ours);
      if (!ok) {
        state.SkipWithError(desktop.why.c_str());
        return;
      }
    }
    report(state, "", ours);
    report(state, "chromium_", chromium);
    for (const char* measure : {"median", "mean"}) {
      const double theirs = state.counters[fmt::format("chromium_{}_ms", measure)];
      state.counters[fmt::format("{}_to_chromium", measure)] =
          theirs > 0 ? state.counters[fmt::format("{}_ms", measure)] / theirs : 0;
    }
    state.counters["load_average"] = load_average();
  }
}
BENCHMARK(BM_KeyToCharacterPainted)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orbitnest::bench
