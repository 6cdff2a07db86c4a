// The program's start with a big restored session: a fresh profile whose session.json holds
// one space of N tabs (1, 50, 500, 5,000; only the active one loads), timed from starting the
// program to its window showing the active tab's page with its pixels settled. Three starts
// each; the counters are medians in seconds, and for N > 1 the ratio to the start with one tab
// (goal: at most 1.5 at 5,000 tabs).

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

constexpr int kStarts = 3;

struct Start {
  double window_s = 0;  // our window first viewable
  double page_s = 0;    // the active page shown and the pixels settled
};

std::optional<Start> start_once(const testing::Xvfb& x,
                                const testing::HttpTestServer& server,
                                XInput& input,
                                int tabs,
                                std::string& why) {
  testing::TempDir home;
  write_session(
      home.path(), 1, tabs,
      [&](int, int tab) { return server.url(fmt::format("/tab?{}", tab + 1)); }, 0, 0);
  const auto started = Clock::now();
  testing::BrowserProgram program(ORBITNEST_BROWSER_PROGRAM, home.path(),
                                  testing::free_loopback_port(), {},
                                  {{"DISPLAY", x.display()}, {"ORBITNEST_HEADLESS", "0"}});
  Start start;
  std::optional<ScreenArea> area;
  if (!eventually(
          [&] {
            return (area = find_window_area(input.connection(), input.root(), "orbitnest"))
                .has_value();
          },
          120s)) {
    why = "the window did not show";
    return std::nullopt;
  }
  start.window_s = ms_since(started) / 1000;
  if (!eventually(
          [&] {
            return (area = find_window_area(input.connection(), input.root(), "Page 1 | orbitnest"))
                .has_value();
          },
          120s)) {
    why = "the window did not show the active tab's page";
    return std::nullopt;
  }
  // From here until the pixels stay the same for a second.
  const double shown_at = ms_since(started);
  const Settled settled = time_until_settled(
      input.connection(), input.root(), *area, [&] { return epoch_ms(); }, 1000ms, 10s);
  start.page_s = (shown_at + (settled.changed ? settled.ms : 0)) / 1000;
  return start;
}

void BM_StartWithRestoredTabs(benchmark::State& state) {
  static double one_tab_s = 0;
  const int tabs = static_cast<int>(state.range(0));
  std::string why;
  auto x = testing::Xvfb::start(1600, 1000, why);
  if (!x) {
    state.SkipWithError(why.c_str());
    return;
  }
  testing::HttpTestServer server;
  server.on_request("/tab", [](const testing::RecordedRequest& request) {
    const std::string n = request.target.substr(request.target.find('?') + 1);
    auto response = testing::ScriptedResponse::text(
        fmt::format("<!doctype html><title>Page {}</title><body style='background:#cde'>"
                    "<h1>Restored tab {}</h1>",
                    n, n));
    response.headers = {{"content-type", "text/html"}};
    return response;
  });
  XInput input(x->display());
  for (auto _ : state) {
    std::vector<double> window, page;
    for (int i = 0; i < kStarts; ++i) {
      const std::optional<Start> start = start_once(*x, server, input, tabs, why);
      if (!start) {
        state.SkipWithError(why.c_str());
        return;
      }
      window.push_back(start->window_s);
      page.push_back(start->page_s);
    }
    state.counters["window_s"] = median(window);
    state.counters["page_shown_s"] = median(page);
    if (tabs == 1)
      one_tab_s = state.counters["page_shown_s"];
    if (tabs > 1 && one_tab_s > 0)
      state.counters["to_one_tab"] = median(page) / one_tab_s;
  }
}
BENCHMARK(BM_StartWithRestoredTabs)
    ->Arg(1)
    ->Arg(50)
    ->Arg(500)
    ->Arg(5000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orbitnest::bench
