// The browser program on an X server of the benchmark's own (Xvfb), beside Debian's Chromium
// in its own window on the same server. The run table has:
// - frames per second while a page animates, in our window and in Chromium's: the page's own
//   animation frames, and the frames that reached the screen, counted as changes of the pixels
//   across the page's moving banner (read from the X server every few ms); the frames shown
//   over the page's frames (goal: page frames at least 0.9 times Chromium's, frames shown at
//   least 0.9 of the page's). On the frames path, also the statistics of our frame clock;
// - time from an X input event (a key, a button) to the page's own handler, ours beside
//   Chromium's (goal: median at most 1.2 times Chromium's). The benchmark sends the events
//   itself through XTest, reading the clock right before the send; the handler reads the same
//   clock (Date.now) and reports it later;
// - time from a wheel notch to the page moved on the screen, ours beside Chromium's (goal:
//   median at most 1.2 times Chromium's);
// - memory by process kind, the main thread's wakes and the processor time at rest, with one
//   with ten and with thirty tabs of the Python documentation, each handed to the running
//   browser as a link from another program is, and the time to switch between ten of them with
//   Ctrl+Tab and with a click on the strip, with the pictures seen in between
//   (desktop/documentation_tabs.cpp);
// - visible actions, from the input event to the window's pixels settled (desktop/actions.cpp);
// - the start with a big restored session (desktop/session_start.cpp);
// - a key to its character painted in a textarea, read from the screen (desktop/key_to_pixels.cpp);
// - quitting with two windows, the quit key to the last process gone (desktop/quit.cpp);
// - the developer tools' first open, the key to their contents shown, beside Chromium's F12
//   (desktop/devtools_open.cpp);
// - wakes of the main thread with the main menu or a page's alert open, and of the engine's
//   browser process at rest, beside Chromium's (desktop/wakeups.cpp).
// Each runs once; the figures are counters. Skips when Xvfb is missing. The shared harness is
// in desktop/.

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/desktop/desktop.h"

namespace {

using orbitnest::bench::Clock;
using orbitnest::bench::Desktop;
using orbitnest::bench::screen_pixels;
using orbitnest::bench::ScreenArea;
using namespace std::chrono_literals;

// The mean of the page's animation frames per second it reported.
double mean_of(Desktop& d, std::vector<int> Desktop::*frames) {
  std::lock_guard lock(d.mutex);
  double sum = 0;
  for (int n : d.*frames)
    sum += n;
  return (d.*frames).empty() ? 0 : sum / static_cast<double>((d.*frames).size());
}

void clear(Desktop& d, std::vector<int> Desktop::*frames) {
  std::lock_guard lock(d.mutex);
  (d.*frames).clear();
}

std::optional<ScreenArea> window_area(Desktop& d, const std::string& name) {
  return orbitnest::bench::find_window_area(d.input->connection(), d.input->root(), name);
}

// A strip a few pixels high across `window` through the rows that change on their own (the
// page's moving banner); nullopt when nothing there moves.
std::optional<ScreenArea> moving_strip(Desktop& d, ScreenArea window) {
  const std::vector<std::uint32_t> before =
      screen_pixels(d.input->connection(), d.input->root(), window);
  std::this_thread::sleep_for(150ms);
  const std::vector<std::uint32_t> after =
      screen_pixels(d.input->connection(), d.input->root(), window);
  if (before.empty() || before.size() != after.size())
    return std::nullopt;
  // The longest run of rows where more than a few pixels changed.
  int best_top = 0, best_rows = 0, top = 0, rows = 0;
  for (int y = 0; y < window.height; ++y) {
    int changed = 0;
    for (int x = 0; x < window.width; ++x)
      changed += before[y * window.width + x] != after[y * window.width + x];
    rows = changed > 8 ? rows + 1 : 0;
    if (rows == 1)
      top = y;
    if (rows > best_rows) {
      best_rows = rows;
      best_top = top;
    }
  }
  if (best_rows < 8)
    return std::nullopt;
  return ScreenArea{window.x, window.y + best_top + best_rows / 2 - 4, window.width, 8};
}

// Changes of the strip's pixels per second over `span`, read every millisecond or so.
double screen_frames_per_second(Desktop& d, ScreenArea strip, std::chrono::seconds span) {
  std::vector<std::uint32_t> last = screen_pixels(d.input->connection(), d.input->root(), strip);
  int changes = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < span) {
    std::this_thread::sleep_for(1ms);
    std::vector<std::uint32_t> now = screen_pixels(d.input->connection(), d.input->root(), strip);
    if (now != last) {
      ++changes;
      last = std::move(now);
    }
  }
  return changes / std::chrono::duration<double>(span).count();
}

// The page's animation frames and those that reached the screen in the window named `name`,
// per second; the counters are named after `prefix`.
void count_frames(benchmark::State& state,
                  Desktop& d,
                  const std::string& name,
                  std::vector<int> Desktop::*page_frames,
                  const std::string& prefix) {
  const std::optional<ScreenArea> window = window_area(d, name);
  const std::optional<ScreenArea> strip = window ? moving_strip(d, *window) : std::nullopt;
  clear(d, page_frames);
  const double screen = strip ? screen_frames_per_second(d, *strip, 6s) : 0;
  const double page = mean_of(d, page_frames);
  state.counters[prefix + "page_animation_frames_per_second"] = page;
  state.counters[prefix + "screen_frames_per_second"] = screen;
  state.counters[prefix + "screen_to_page_frames"] = page > 0 ? screen / page : 0;
}

void BM_FramesWhileThePageAnimates(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    count_frames(state, d, "Long Page", &Desktop::page_frames, "");
    // Our frame clock's own counts, which tell something on the frames path only: there every
    // page frame comes from the engine and is drawn by us.
    const auto [shown, received] = d.frame_rates(6s);
    if (received > 0) {
      state.counters["shown_per_second"] = shown;
      state.counters["engine_frames_per_second"] = received;
      state.counters["shown_to_engine"] = shown / received;
    }
    // The same page in Chromium's own window on this server.
    d.with_chromium([&] {
      count_frames(state, d, " - Chromium", &Desktop::chromium_page_frames, "chromium_");
    });
    const double ours = state.counters["page_animation_frames_per_second"];
    const double theirs = state.counters["chromium_page_animation_frames_per_second"];
    state.counters["page_frames_to_chromium"] = theirs > 0 ? ours / theirs : 0;
  }
}
BENCHMARK(BM_FramesWhileThePageAnimates)->Iterations(1)->Unit(benchmark::kSecond);

// Presses sent through XTest, each followed by the page handler's report; the latencies in ms.
std::vector<double> input_latencies(Desktop& d,
                                    std::vector<double> Desktop::*handled,
                                    const std::function<double()>& press) {
  std::vector<double> latencies;
  for (int i = 0; i < 60; ++i) {
    std::size_t before;
    {
      std::lock_guard lock(d.mutex);
      before = (d.*handled).size();
    }
    const double sent = press();
    if (!orbitnest::bench::eventually(
            [&] {
              std::lock_guard lock(d.mutex);
              return (d.*handled).size() > before;
            },
            5s)) {
      break;
    }
    {
      std::lock_guard lock(d.mutex);
      latencies.push_back((d.*handled)[before] - sent);
    }
    // Apart, and not in step with the frame clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + (i * 7) % 17));
  }
  std::sort(latencies.begin(), latencies.end());
  return latencies;
}

// The counters for one browser's latencies: false when there were none.
bool report_latencies(benchmark::State& state,
                      const std::string& prefix,
                      std::vector<double> latencies) {
  if (latencies.empty())
    return false;
  std::sort(latencies.begin(), latencies.end());
  state.counters[prefix + "median_ms"] = latencies[latencies.size() / 2];
  state.counters[prefix + "p90_ms"] = latencies[latencies.size() * 9 / 10];
  state.counters[prefix + "events"] = static_cast<double>(latencies.size());
  return true;
}

// Where the pointer rests on Chromium's page; nullopt when its window is not found.
std::optional<std::pair<int, int>> chromium_page_point(Desktop& d) {
  const std::optional<ScreenArea> area = window_area(d, " - Chromium");
  if (!area)
    return std::nullopt;
  return std::pair{area->x + area->width / 2, area->y + area->height / 2 + 60};
}

// `measure(ours)` in our window with the page focused, then in Chromium's with its page
// clicked; the counters of both and the ratio of the medians.
void beside_chromium(benchmark::State& state,
                     Desktop& d,
                     const std::function<std::vector<double>(bool ours)>& measure) {
  d.focus_page();
  if (!report_latencies(state, "", measure(true))) {
    state.SkipWithError("no event reached the page");
    return;
  }
  d.with_chromium([&] {
    const auto point = chromium_page_point(d);
    if (!point)
      return;
    d.input->move_to(point->first, point->second);
    std::this_thread::sleep_for(100ms);
    d.input->click();
    std::this_thread::sleep_for(500ms);
    report_latencies(state, "chromium_", measure(false));
  });
  const double theirs = state.counters["chromium_median_ms"];
  state.counters["median_to_chromium"] = theirs > 0 ? state.counters["median_ms"] / theirs : 0;
}

void BM_KeyEventToPageHandler(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    beside_chromium(state, d, [&](bool ours) {
      return input_latencies(d, ours ? &Desktop::key_handled : &Desktop::chromium_key_handled,
                             [&] { return d.input->chord({'a'}); });
    });
  }
}
BENCHMARK(BM_KeyEventToPageHandler)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ButtonEventToPageHandler(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    beside_chromium(state, d, [&](bool ours) {
      return input_latencies(d, ours ? &Desktop::button_handled : &Desktop::chromium_button_handled,
                             [&] { return d.input->click(); });
    });
  }
}
BENCHMARK(BM_ButtonEventToPageHandler)->Iterations(1)->Unit(benchmark::kSecond);

// Wheel notches where the pointer rests, down and up in turn so the page stays near its top;
// for each, the ms until the page's rows around the pointer moved on the screen.
std::vector<double> wheel_latencies(Desktop& d, int x, int y) {
  const ScreenArea rows{x - 200, y - 80, 400, 160};
  std::vector<double> latencies;
  for (int i = 0; i < 24; ++i) {
    const std::uint8_t button = i % 2 == 0 ? 5 : 4;
    const std::optional<double> moved = orbitnest::bench::time_until_changed(
        d.input->connection(), d.input->root(), rows, [&] { return d.input->click(button); });
    if (moved)
      latencies.push_back(*moved);
    // The scroll ends before the next notch, which is not in step with the frame clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(600 + (i * 7) % 17));
  }
  return latencies;
}

void BM_WheelNotchToPageMoved(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    beside_chromium(state, d, [&](bool ours) {
      if (ours)
        return wheel_latencies(d, 800, 500);
      const auto point = chromium_page_point(d);
      return point ? wheel_latencies(d, point->first, point->second) : std::vector<double>{};
    });
  }
}
BENCHMARK(BM_WheelNotchToPageMoved)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
