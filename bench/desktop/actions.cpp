// Visible actions, from the X input event to the window's pixels settled, in our window and in
// Debian's Chromium in its own window on the same X server: switch tab (Ctrl+Tab), new tab
// (Ctrl+T), close tab (Ctrl+W), follow a link (a click on it), back (ours Ctrl+[, Chromium
// Alt+Left), and ours alone: switch space (Super+1 / Super+2, two spaces of ten tabs) and open
// the command palette (Ctrl+K). The benchmark sends the input through XTest and reads the
// window's pixels from the X server until they stop changing; the time is that of the last
// change. Each action runs several rounds; the counters are medians in ms. Goal: at most 1.2
// times Chromium's, and at most 100 ms where Chromium has no such action.

#include <csignal>
#include <cstdlib>
#include <map>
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

constexpr int kRounds = 5;
constexpr int kTabsPerSpace = 10;

// A page of its own colour that is one big link to a page of another colour.
testing::ScriptedResponse tab_page(const testing::RecordedRequest& request, bool target) {
  const std::string query = request.target.substr(request.target.find('?') + 1);
  const std::size_t hash = std::hash<std::string>{}(query);
  std::string body = fmt::format(
      "<!doctype html><title>{} {}</title><body style='margin:0;font:20px sans-serif;"
      "background:hsl({},55%,{}%)'>",
      target ? "Target" : "Page", query, hash % 360, target ? 30 : 75);
  if (!target) {
    body += fmt::format(
        "<a href='/target?{}' style='display:block;position:fixed;inset:0;color:#123'>"
        "<h1 style='margin:40px'>Page {}</h1></a>",
        query, query);
  } else {
    body += fmt::format("<h1 style='margin:40px;color:white'>Target of {}</h1>", query);
  }
  testing::ScriptedResponse response = testing::ScriptedResponse::text(body);
  response.headers = {{"content-type", "text/html"}, {"cache-control", "no-store"}};
  return response;
}

struct Action {
  std::string name;
  std::vector<std::uint32_t> ours;
  std::vector<std::uint32_t> chromium;  // empty: Chromium has no such action
  bool click = false;
};

// Per action, the settle times of the rounds and how many showed no change.
struct Timings {
  std::map<std::string, std::vector<double>> ms;
  std::map<std::string, int> unchanged;
};

class ActionsDesktop {
 public:
  ActionsDesktop() {
    auto started = testing::Xvfb::start(1600, 1000, why);
    if (!started)
      return;
    x_.emplace(std::move(*started));
    server_.on_request("/p", [](const testing::RecordedRequest& r) { return tab_page(r, false); });
    server_.on_request("/target",
                       [](const testing::RecordedRequest& r) { return tab_page(r, true); });
    input_.emplace(x_->display());
    if (!input_->ok()) {
      why = "no connection of our own to the X server";
      x_.reset();
      return;
    }
    for (std::uint32_t sym : {keysym::kControl, keysym::kSuper, keysym::kAlt, keysym::kTab,
                              keysym::kLeft, keysym::kEscape}) {
      if (input_->keycode_of(sym) == 0) {
        why = fmt::format("the X server's keyboard map has no keysym {:#x}", sym);
        x_.reset();
        return;
      }
    }
  }
  bool ready() const { return x_.has_value(); }
  std::string why;

  std::string page_url(int space, int tab) const {
    return server_.url(fmt::format("/p?{}.{}", space + 1, tab + 1));
  }
  // Whether the page of that space and tab was asked for.
  bool requested(int space, int tab) const {
    const std::string target = fmt::format("/p?{}.{}", space + 1, tab + 1);
    for (const auto& request : server_.requests()) {
      if (request.target == target)
        return true;
    }
    return false;
  }

  // Our program with two spaces of ten tabs, every tab loaded once.
  std::optional<Timings> run_ours(const std::vector<Action>& actions) {
    testing::TempDir home;
    write_session(
        home.path(), 2, kTabsPerSpace, [&](int space, int tab) { return page_url(space, tab); }, 1,
        kTabsPerSpace - 1);
    testing::BrowserProgram program(ORBITNEST_BROWSER_PROGRAM, home.path(),
                                    testing::free_loopback_port(), {},
                                    {{"DISPLAY", x_->display()}, {"ORBITNEST_HEADLESS", "0"}});
    std::optional<ScreenArea> area;
    if (!eventually([&] { return (area = window(" | orbitnest")).has_value(); }, 60s) ||
        !eventually([&] { return requested(1, kTabsPerSpace - 1); }, 60s)) {
      why = "our window did not show its restored tab";
      return std::nullopt;
    }
    input_->move_to(area->x + area->width / 2 + 120, area->y + area->height / 2 + 60);
    std::this_thread::sleep_for(2s);
    // Each tab of both spaces loads once: Ctrl+digit for the first nine, and the last is the
    // active tab each space restores with.
    for (int space : {1, 0}) {
      if (space == 0) {
        input_->chord({keysym::kSuper, '1'});
        eventually([&] { return requested(0, kTabsPerSpace - 1); }, 20s);
      }
      for (int tab = 0; tab < kTabsPerSpace - 1; ++tab) {
        input_->chord({keysym::kControl, static_cast<std::uint32_t>('1' + tab)});
        eventually([&] { return requested(space, tab); }, 20s);
      }
    }
    std::this_thread::sleep_for(2s);
    Timings timings = run(*area, actions, true);
    ::kill(program.pid(), SIGTERM);
    program.wait_for_exit(20s);
    return timings;
  }

  // Chromium with the ten tabs of the first space, all loaded.
  std::optional<Timings> run_chromium(const std::vector<Action>& actions) {
    std::vector<std::string> urls;
    for (int tab = 0; tab < kTabsPerSpace; ++tab)
      urls.push_back(page_url(0, tab) + "&chromium");
    ChromiumWindow chromium(x_->display(), urls, 1380, 860);
    std::optional<ScreenArea> area;
    if (!eventually([&] { return (area = window(" - Chromium")).has_value(); }, 60s)) {
      why = "Chromium's window did not show";
      return std::nullopt;
    }
    input_->move_to(area->x + area->width / 2 + 120, area->y + area->height / 2 + 60);
    std::this_thread::sleep_for(4s);
    Timings timings = run(*area, actions, false);
    chromium.close();
    return timings;
  }

 private:
  std::optional<ScreenArea> window(const std::string& name) {
    return find_window_area(input_->connection(), input_->root(), name);
  }

  Timings run(ScreenArea area, const std::vector<Action>& actions, bool ours) {
    Timings timings;
    for (int round = 0; round < kRounds; ++round) {
      for (const Action& action : actions) {
        const std::vector<std::uint32_t>& keys = ours ? action.ours : action.chromium;
        if (keys.empty() && !action.click)
          continue;
        if (std::getenv("ORBITNEST_BENCH_TRACE") != nullptr)
          fmt::print(stderr, "{} {}\n", ours ? "ours" : "chromium", action.name);
        const Settled settled = time_until_settled(input_->connection(), input_->root(), area, [&] {
          return action.click ? input_->click() : input_->chord(keys);
        });
        if (settled.changed)
          timings.ms[action.name].push_back(settled.ms);
        else
          ++timings.unchanged[action.name];
      }
    }
    return timings;
  }

  std::optional<testing::Xvfb> x_;
  testing::HttpTestServer server_;
  std::optional<XInput> input_;
};

void BM_VisibleActions(benchmark::State& state) {
  using namespace keysym;
  // In this order each round ends where it began: the new tab is closed, the link followed
  // back, the second space left again and the palette closed.
  const std::vector<Action> actions = {
      {"switch_tab", {kControl, kTab}, {kControl, kTab}},
      {"new_tab", {kControl, 't'}, {kControl, 't'}},
      {"close_tab", {kControl, 'w'}, {kControl, 'w'}},
      {"follow_link", {}, {}, true},
      {"back", {kControl, '['}, {kAlt, kLeft}},
      {"switch_space", {kSuper, '2'}, {}},
      {"switch_space", {kSuper, '1'}, {}},
      {"open_palette", {kControl, 'k'}, {}},
      {"close_palette", {kEscape}, {}},
  };
  for (auto _ : state) {
    ActionsDesktop desktop;
    if (!desktop.ready()) {
      state.SkipWithError(desktop.why.c_str());
      return;
    }
    const std::optional<Timings> ours = desktop.run_ours(actions);
    const std::optional<Timings> chromium = ours ? desktop.run_chromium(actions) : std::nullopt;
    if (!ours || !chromium) {
      state.SkipWithError(desktop.why.c_str());
      return;
    }
    for (const auto& [name, times] : ours->ms) {
      std::vector<double> sorted = times;
      const double mine = median(sorted);
      state.counters[name + "_ms"] = mine;
      const auto theirs = chromium->ms.find(name);
      if (theirs != chromium->ms.end()) {
        std::vector<double> other = theirs->second;
        const double reference = median(other);
        state.counters["chromium_" + name + "_ms"] = reference;
        state.counters[name + "_to_chromium"] = reference > 0 ? mine / reference : 0;
      }
    }
    for (const auto& [name, count] : ours->unchanged)
      state.counters[name + "_unchanged"] = count;
    for (const auto& [name, count] : chromium->unchanged)
      state.counters["chromium_" + name + "_unchanged"] = count;
  }
}
BENCHMARK(BM_VisibleActions)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orbitnest::bench
