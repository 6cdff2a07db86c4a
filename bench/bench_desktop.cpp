// The browser program on an X server of the benchmark's own (Xvfb), beside Debian's Chromium
// in its own window on the same server. The run table has:
// - frames per second while a page animates: page frames that came from the engine, frames
//   shown on the X window, and the page's own animation frames (goal: at least 30 shown per
//   second, and at least 0.8 times the frames the engine sends);
// - time from an X input event (a key, a button) to the page's own handler (goal: median at
//   most 30 ms). The benchmark sends the events itself through XTest, reading the clock right
//   before the send; the handler reads the same clock (Date.now) and reports it later;
// - memory by process kind with one and with ten tabs of that page (desktop/memory.cpp);
// - visible actions, from the input event to the window's pixels settled (desktop/actions.cpp);
// - the start with a big restored session (desktop/session_start.cpp).
// Each runs once; the figures are counters. Skips when Xvfb is missing. The shared harness is
// in desktop/.

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/desktop/desktop.h"

namespace {

using orbitnest::bench::Desktop;
using namespace std::chrono_literals;

void BM_FramesWhileThePageAnimates(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    {
      std::lock_guard lock(d.mutex);
      d.page_frames.clear();
    }
    const auto [shown, received] = d.frame_rates(6s);
    double page = 0;
    {
      std::lock_guard lock(d.mutex);
      for (int n : d.page_frames)
        page += n;
      if (!d.page_frames.empty())
        page /= static_cast<double>(d.page_frames.size());
    }
    state.counters["shown_per_second"] = shown;
    state.counters["engine_frames_per_second"] = received;
    state.counters["shown_to_engine"] = received > 0 ? shown / received : 0;
    state.counters["page_animation_frames_per_second"] = page;
    // The same page in Chromium's own window on this server: its animation frames per second.
    d.with_chromium(1, [&] {
      {
        std::lock_guard lock(d.mutex);
        d.chromium_page_frames.clear();
      }
      std::this_thread::sleep_for(6s);
      std::lock_guard lock(d.mutex);
      double sum = 0;
      for (int n : d.chromium_page_frames)
        sum += n;
      state.counters["chromium_page_animation_frames_per_second"] =
          d.chromium_page_frames.empty() ? 0
                                         : sum / static_cast<double>(d.chromium_page_frames.size());
    });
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

void report_latencies(benchmark::State& state, const std::vector<double>& latencies) {
  if (latencies.empty()) {
    state.SkipWithError("no event reached the page");
    return;
  }
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10];
  state.counters["events"] = static_cast<double>(latencies.size());
}

void BM_KeyEventToPageHandler(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    report_latencies(
        state, input_latencies(d, &Desktop::key_handled, [&] { return d.input->chord({'a'}); }));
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
    report_latencies(
        state, input_latencies(d, &Desktop::button_handled, [&] { return d.input->click(); }));
  }
}
BENCHMARK(BM_ButtonEventToPageHandler)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
