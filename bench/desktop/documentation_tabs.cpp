// A browser at rest with the pages a person reads, ours beside Debian's Chromium, one after the
// other in its own window on the same X server (under openbox), each with a fresh profile: the
// Python documentation Debian packages (python3-doc), served on 127.0.0.1, its first page given
// at the start and each next one opened as a person opens it: Ctrl+T, Ctrl+L (Chromium's new tab
// may keep the keyboard in its page), the address typed, Return. With one tab and with ten:
// - memory 10 s after the last page was opened, and again after a minute at rest (70 s):
//   the memory of every process, the pages its processes share split among them alone, so that
//   other programs on the machine mapping the same files weigh on neither browser (the kernel's
//   proportional set sizes are reported beside), by
//   process kind: our own process, the engine's browser process, GPU, renderers, utility
//   processes and the rest (by Chromium's --type switch), each beside Chromium's own. Goals: at
//   most Chromium's whole with ten tabs, about 0.8-0.9 of it with one;
// - over that minute at rest, how often the browser's main thread woke (ours: our program's;
//   Chromium's: its browser process's) and the processor time of all its processes, in percent
//   of one core. Goals: wakes at most Chromium's, processor time at most Chromium's.
// Skips when the documentation, Xvfb or openbox is missing. The shared desktop's animating
// program, when an earlier benchmark made it, stands still meanwhile.

#include <csignal>
#include <functional>
#include <optional>
#include <set>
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

// Pages of the documentation, the first given at the start.
const std::vector<std::string> kPages = {
    "/library/functions.html", "/library/os.html",          "/library/sys.html",
    "/library/stdtypes.html",  "/tutorial/index.html",      "/library/re.html",
    "/library/json.html",      "/library/pathlib.html",     "/library/collections.html",
    "/reference/datamodel.html"};

constexpr auto kFirstReading = 10s;
constexpr auto kRest = 60s;

// What one browser's run gave.
struct AtRest {
  MemoryByKind memory_10s;
  MemoryByKind memory_70s;
  IdleReading idle;
  double load = 0;
};

// The animating page of the shared desktop stands still while the object lives.
struct SharedDesktopHeld {
  SharedDesktopHeld() { hold_shared_desktop(true); }
  ~SharedDesktopHeld() { hold_shared_desktop(false); }
};

class DocumentationDesktop {
 public:
  DocumentationDesktop() {
    const std::filesystem::path folder = documentation_folder();
    if (folder.empty()) {
      why = "the Python documentation is not installed (python3-doc)";
      return;
    }
    serve_folder(server_, folder);
    if (!start_managed_x_server(x_, window_manager_, 1600, 1000, why))
      return;
  }
  ~DocumentationDesktop() {
    stop_window_manager(window_manager_);
  }
  bool ready() const { return x_.has_value(); }
  std::string why;

  std::optional<AtRest> ours(int tabs) {
    testing::TempDir home;
    const std::size_t before = requests_of(kPages[0]);
    testing::BrowserProgram program(
        ORBITNEST_BROWSER_PROGRAM, home.path(), testing::free_loopback_port(),
        {"--url=" + server_.url(kPages[0])},
        {{"DISPLAY", x_->display()}, {"ORBITNEST_HEADLESS", "0"}});
    std::optional<AtRest> rest;
    if (open_pages(tabs, before, " | orbitnest"))
      rest = read_at_rest(home.path().string(), program.pid(), program.pid());
    ::kill(program.pid(), SIGTERM);
    program.wait_for_exit(30s);
    return rest;
  }

  std::optional<AtRest> chromium(int tabs) {
    const std::size_t before = requests_of(kPages[0]);
    ChromiumWindow chromium(x_->display(), {server_.url(kPages[0])}, 1380, 860);
    std::optional<AtRest> rest;
    if (open_pages(tabs, before, " - Chromium"))
      rest = read_at_rest(chromium.profile().string(), -1, chromium.pid());
    chromium.close();
    return rest;
  }

 private:
  std::size_t requests_of(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : server_.requests())
      n += request.path() == path;
    return n;
  }

  // The first page loaded and the next ones opened and loaded as a person opens them.
  bool open_pages(int tabs, std::size_t first_before, const std::string& window_name) {
    if (!eventually([&] { return requests_of(kPages[0]) > first_before; }, 60s) ||
        !eventually([&] { return !x_->run("xdotool search --name '" + window_name + "'").empty(); },
                    60s)) {
      why = "the browser did not show its first page";
      return false;
    }
    std::this_thread::sleep_for(3s);
    for (int tab = 1; tab < tabs; ++tab) {
      const std::string& page = kPages[static_cast<std::size_t>(tab) % kPages.size()];
      const std::size_t before = requests_of(page);
      x_->run("xdotool key ctrl+t sleep 0.8 key ctrl+l sleep 0.3");
      x_->run(fmt::format("xdotool type --delay 40 '{}'", server_.url(page).substr(7)));
      x_->run("xdotool key Return");
      if (!eventually([&] { return requests_of(page) > before; }, 30s)) {
        why = fmt::format("the typed address of tab {} did not load", tab + 1);
        return false;
      }
      std::this_thread::sleep_for(1500ms);
    }
    return true;
  }

  AtRest read_at_rest(const std::string& marker, pid_t own_process, pid_t main_process) {
    AtRest rest;
    std::this_thread::sleep_for(kFirstReading);
    rest.memory_10s = memory_by_kind(marker, own_process);
    rest.idle = read_idle(marker, own_process, main_process, kRest);
    rest.memory_70s = memory_by_kind(marker, own_process);
    rest.load = load_average();
    return rest;
  }

  testing::HttpTestServer server_;
  std::optional<testing::Xvfb> x_;
  pid_t window_manager_ = -1;
};

// "gpu-process" reads as "gpu" in the table.
std::string short_kind(const std::string& kind) {
  return kind == "gpu-process" ? "gpu" : kind;
}

void report_memory(benchmark::State& state,
                   const std::string& suffix,
                   const MemoryByKind& ours,
                   const MemoryByKind& chromium) {
  std::set<std::string> kinds;
  for (const auto& [kind, bytes] : ours.bytes)
    kinds.insert(kind);
  for (const auto& [kind, bytes] : chromium.bytes)
    kinds.insert(kind);
  for (const std::string& kind : kinds) {
    const std::string name = short_kind(kind);
    state.counters[name + "_MB" + suffix] = ours.of(kind) / 1e6;
    if (kind != "ours")
      state.counters["chromium_" + name + "_MB" + suffix] = chromium.of(kind) / 1e6;
  }
  state.counters["total_MB" + suffix] = ours.total() / 1e6;
  state.counters["chromium_total_MB" + suffix] = chromium.total() / 1e6;
  state.counters["pss_total_MB" + suffix] = ours.pss / 1e6;
  state.counters["chromium_pss_total_MB" + suffix] = chromium.pss / 1e6;
  state.counters["to_chromium" + suffix] =
      chromium.total() > 0 ? ours.total() / chromium.total() : 0;
}

void report(benchmark::State& state, const AtRest& ours, const AtRest& chromium) {
  report_memory(state, "_10s", ours.memory_10s, chromium.memory_10s);
  report_memory(state, "_70s", ours.memory_70s, chromium.memory_70s);
  for (const auto& [kind, count] : ours.memory_10s.processes)
    state.counters[short_kind(kind) + "_n"] = count;
  for (const auto& [kind, count] : chromium.memory_10s.processes)
    state.counters["chromium_" + short_kind(kind) + "_n"] = count;
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  state.counters["idle_wakes_per_s"] = ours.idle.main_thread_wakes_per_second;
  state.counters["chromium_idle_wakes_per_s"] = chromium.idle.main_thread_wakes_per_second;
  state.counters["idle_wakes_to_chromium"] = ratio(ours.idle.main_thread_wakes_per_second,
                                                   chromium.idle.main_thread_wakes_per_second);
  state.counters["idle_cpu_percent"] = ours.idle.cpu_percent_of_core;
  state.counters["chromium_idle_cpu_percent"] = chromium.idle.cpu_percent_of_core;
  state.counters["idle_cpu_to_chromium"] =
      ratio(ours.idle.cpu_percent_of_core, chromium.idle.cpu_percent_of_core);
  state.counters["load"] = std::max(ours.load, chromium.load);
}

void at_rest_with(benchmark::State& state, int tabs) {
  const SharedDesktopHeld held;
  DocumentationDesktop desktop;
  if (!desktop.ready()) {
    state.SkipWithError(desktop.why.c_str());
    return;
  }
  for (auto _ : state) {
    const std::optional<AtRest> ours = desktop.ours(tabs);
    const std::optional<AtRest> chromium = ours ? desktop.chromium(tabs) : std::nullopt;
    if (!ours || !chromium) {
      state.SkipWithError(desktop.why.c_str());
      return;
    }
    report(state, *ours, *chromium);
  }
}

void BM_DocumentationAtRestWithOneTab(benchmark::State& state) {
  at_rest_with(state, 1);
}
BENCHMARK(BM_DocumentationAtRestWithOneTab)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DocumentationAtRestWithTenTabs(benchmark::State& state) {
  at_rest_with(state, 10);
}
BENCHMARK(BM_DocumentationAtRestWithTenTabs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orbitnest::bench
