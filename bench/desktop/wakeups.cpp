// How often a browser wakes while it waits for the person, ours beside Debian's Chromium, one
// after the other in its own window on the same X server (under openbox), each with a fresh
// profile and one tab of a still page served on 127.0.0.1:
// - at rest with nothing open: the wakes of the browser's main thread (ours: our program's;
//   Chromium's: its browser process's), and those of the engine's browser process, all its
//   threads summed (ours: the engine's browser process our program started; Chromium's: its
//   browser process);
// - with the main menu open (ours: F10; Chromium's: Alt+F), the main thread's;
// - with a page's alert() open (the page asks on a click), the main thread's.
// A wake is the thread going to sleep by itself and being woken again (its voluntary context
// switches). Goals: with a menu or an alert open, and in the engine's browser process, no more
// wakes than Chromium's in the same state. The machine's load is reported beside the figures.
// Skips when Xvfb or openbox is missing. The shared desktop's animating program, when an earlier
// benchmark made it, stands still meanwhile.

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/wait.h>

#include "bench/desktop/desktop.h"
#include "bench/desktop/harness.h"
#include "tests/support/browser_program.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace orbitnest::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kSpan = 15s;
// For what was just opened to be drawn and the browser to settle before the reading.
constexpr auto kSettle = 3s;
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

// Wakes per second of one browser in each state; -1 for one not read.
struct Wakes {
  double main_at_rest = -1;
  double browser_process_at_rest = -1;
  double main_with_menu = -1;
  double main_with_alert = -1;
  double load = 0;
};

// The animating page of the shared desktop stands still while the object lives.
struct SharedDesktopHeld {
  SharedDesktopHeld() { hold_shared_desktop(true); }
  ~SharedDesktopHeld() { hold_shared_desktop(false); }
};

// Per second over the span, of each reader's count; -1 for a count that could not be read.
std::vector<double> rates_over(const std::vector<std::function<long()>>& counts,
                               std::chrono::seconds span) {
  std::vector<long> before;
  for (const auto& count : counts)
    before.push_back(count());
  const auto start = Clock::now();
  std::this_thread::sleep_for(span);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> rates;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const long after = counts[i]();
    rates.push_back(before[i] >= 0 && after >= 0 ? (after - before[i]) / seconds : -1);
  }
  return rates;
}

class WakeupsDesktop {
 public:
  WakeupsDesktop() {
    testing::ScriptedResponse page;
    page.headers = {{"content-type", "text/html"}};
    page.body =
        "<!doctype html><title>Still page</title>"
        "<body style='margin:0;font:20px sans-serif;height:100vh'>"
        "<h1>A page that waits</h1><p>A click asks a question.</p>"
        "<script>document.body.onclick = () => alert('Still there?');</script>";
    server_.on("/still", page);
    if (!start_managed_x_server(x_, window_manager_, kScreenWidth, kScreenHeight, why))
      return;
    input_.emplace(x_->display());
    if (!input_->ok() || input_->keycode_of('f') == 0) {
      why = "no XTest connection with a keyboard map of its own";
      x_.reset();
    }
  }
  ~WakeupsDesktop() {
    stop_window_manager(window_manager_);
  }
  bool ready() const { return x_.has_value(); }
  std::string why;

  std::optional<Wakes> ours() {
    testing::TempDir home;
    testing::BrowserProgram program(
        ORBITNEST_BROWSER_PROGRAM, home.path(), testing::free_loopback_port(),
        {"--url=" + server_.url("/still")},
        {{"DISPLAY", x_->display()}, {"ORBITNEST_HEADLESS", "0"}});
    const std::string marker = home.path().string();
    std::optional<Wakes> wakes;
    if (shown("Still page | orbitnest")) {
      wakes = read_states(program.pid(), engine_browser_process(marker, program.pid()),
                          " | orbitnest", {0xffc7 /* F10 */});
    }
    ::kill(program.pid(), SIGTERM);
    program.wait_for_exit(30s);
    return wakes;
  }

  std::optional<Wakes> chromium() {
    ChromiumWindow chromium(x_->display(), {server_.url("/still")}, 1380, 860);
    std::optional<Wakes> wakes;
    if (shown("Still page - Chromium"))
      wakes = read_states(chromium.pid(), chromium.pid(), " - Chromium", {keysym::kAlt, 'f'});
    chromium.close();
    return wakes;
  }

 private:
  bool shown(const std::string& name) {
    if (eventually([&] { return window_area(name).has_value(); }, 60s))
      return true;
    why = "the window \"" + name + "\" did not show";
    return false;
  }

  std::optional<ScreenArea> window_area(const std::string& name) {
    return find_window_area(input_->connection(), input_->root(), name);
  }

  // Whether the screen changed after `send`: what it opens showed.
  bool opens(const std::function<double()>& send) {
    const ScreenArea screen{0, 0, kScreenWidth, kScreenHeight};
    return time_until_changed(input_->connection(), input_->root(), screen, send, 20s).has_value();
  }

  // The states one after the other: at rest, the menu opened with `menu_keys` and closed with
  // Escape, the page's alert asked with a click and answered with Return.
  std::optional<Wakes> read_states(pid_t main_process,
                                   pid_t browser_process,
                                   const std::string& window_suffix,
                                   const std::vector<std::uint32_t>& menu_keys) {
    if (browser_process < 0) {
      why = "no browser process of the engine";
      return std::nullopt;
    }
    Wakes wakes;
    std::this_thread::sleep_for(2 * kSettle);
    const std::vector<double> rest =
        rates_over({[&] { return main_thread_wakes(main_process); },
                    [&] { return process_wakes(browser_process); }},
                   kSpan);
    wakes.main_at_rest = rest[0];
    wakes.browser_process_at_rest = rest[1];

    if (!opens([&] { return input_->chord(menu_keys); })) {
      why = "the main menu did not open in \"" + window_suffix + "\"";
      return std::nullopt;
    }
    std::this_thread::sleep_for(kSettle);
    wakes.main_with_menu = rates_over({[&] { return main_thread_wakes(main_process); }}, kSpan)[0];
    input_->chord({keysym::kEscape});
    std::this_thread::sleep_for(kSettle);

    const std::optional<ScreenArea> window = window_area(window_suffix);
    if (!window) {
      why = "the window went away";
      return std::nullopt;
    }
    input_->move_to(window->x + window->width / 2, window->y + window->height / 2 + 60);
    std::this_thread::sleep_for(300ms);
    if (!opens([&] { return input_->click(); })) {
      why = "the page's alert did not show in \"" + window_suffix + "\"";
      return std::nullopt;
    }
    std::this_thread::sleep_for(kSettle);
    wakes.main_with_alert = rates_over({[&] { return main_thread_wakes(main_process); }}, kSpan)[0];
    input_->chord({keysym::kReturn});
    std::this_thread::sleep_for(1s);
    wakes.load = load_average();
    return wakes;
  }

  testing::HttpTestServer server_;
  std::optional<testing::Xvfb> x_;
  std::optional<XInput> input_;
  pid_t window_manager_ = -1;
};

void report(benchmark::State& state,
            const std::string& name,
            double ours,
            double chromium) {
  state.counters[name + "_per_s"] = ours;
  state.counters["chromium_" + name + "_per_s"] = chromium;
  state.counters[name + "_to_chromium"] = chromium > 0 ? ours / chromium : 0;
}

void BM_WakeupsWithAMenuOrAnAlertOpen(benchmark::State& state) {
  const SharedDesktopHeld held;
  WakeupsDesktop desktop;
  if (!desktop.ready()) {
    state.SkipWithError(desktop.why.c_str());
    return;
  }
  for (auto _ : state) {
    const std::optional<Wakes> ours = desktop.ours();
    const std::optional<Wakes> chromium = ours ? desktop.chromium() : std::nullopt;
    if (!ours || !chromium) {
      state.SkipWithError(desktop.why.c_str());
      return;
    }
    report(state, "main_thread_at_rest_wakes", ours->main_at_rest, chromium->main_at_rest);
    report(state, "main_thread_menu_open_wakes", ours->main_with_menu, chromium->main_with_menu);
    report(state, "main_thread_alert_open_wakes", ours->main_with_alert, chromium->main_with_alert);
    report(state, "browser_process_wakes", ours->browser_process_at_rest,
           chromium->browser_process_at_rest);
    state.counters["load"] = std::max(ours->load, chromium->load);
  }
}
BENCHMARK(BM_WakeupsWithAMenuOrAnAlertOpen)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orbitnest::bench
