// The browser program on an X server of the benchmark's own (Xvfb), in its 1380 x 860 window,
// against a long local page:
// - frames shown per second while the page scrolls under the mouse wheel, beside the animation
//   frames the page itself gets in that time (goal: at least 30 per second, and at least 0.8
//   times the page's);
// - time from an X key event to the page's own key handler, as the local server sees the
//   handler's request arrive (goal: median at most 30 ms; the figure includes starting xdotool
//   and the request, so it is an upper bound);
// - memory of the window with ten tabs of the page: the browser process and its engine
//   processes (proportional set sizes, so shared pages count once), beside Debian's Chromium
//   showing the same ten tabs in its own window on the same server.
// Each runs once; the figures are counters. Skips when Xvfb is missing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/support/browser_program.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

namespace testing = orbitnest::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A long page of varied rows; it reports its key presses and its animation frames per second.
std::string long_page() {
  std::string rows;
  for (int i = 0; i < 400; ++i) {
    rows += fmt::format("<p style='background:hsl({},60%,80%);padding:8px;margin:0'>Row {} of the long page, "
                        "with enough words to wrap across the width of the window.</p>",
                        (i * 37) % 360, i);
  }
  return "<!doctype html><title>Long Page</title><body style='margin:0'>" + rows +
         "<script>addEventListener('keydown', e => fetch('/key?k=' + e.key));"
         "let frames = 0; const count = () => { frames++; requestAnimationFrame(count); };"
         "requestAnimationFrame(count);"
         "setInterval(() => { fetch('/frames?n=' + frames); frames = 0; }, 1000);</script>";
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Proportional set size of a process, in bytes; 0 when it is gone.
double pss_bytes(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Pss:")) return std::stod(line.substr(4)) * 1024;
  }
  return 0;
}

// The processes whose command line mentions `marker`, and `also`.
double total_pss(const std::string& marker, pid_t also) {
  double total = pss_bytes(also);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == also || pid == ::getpid()) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string command_line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (command_line.find(marker) != std::string::npos) total += pss_bytes(pid);
  }
  return total;
}

// The X server, the page's server and one run of the program, shared by the benchmarks.
struct Desktop {
  std::optional<testing::Xvfb> x;
  std::optional<testing::HttpTestServer> server;
  std::optional<testing::TempDir> home;
  std::optional<testing::BrowserProgram> program;
  std::string why;
  std::atomic<int> keys{0};
  std::atomic<Clock::rep> last_key{0};
  std::mutex frames_mutex;
  std::vector<int> page_frames;

  static Desktop& get() {
    static Desktop desktop;
    return desktop;
  }

  Desktop() {
    auto started = testing::Xvfb::start(1600, 1000, why);
    if (!started) return;
    x.emplace(std::move(*started));
    server.emplace();
    testing::ScriptedResponse page;
    page.headers = {{"content-type", "text/html"}};
    page.body = long_page();
    server->on("/page", page);
    server->on_request("/key", [this](const testing::RecordedRequest&) {
      last_key = Clock::now().time_since_epoch().count();
      ++keys;
      return testing::ScriptedResponse::text("");
    });
    server->on_request("/frames", [this](const testing::RecordedRequest& request) {
      std::lock_guard lock(frames_mutex);
      page_frames.push_back(std::stoi(request.target.substr(request.target.find('=') + 1)));
      return testing::ScriptedResponse::text("");
    });
    home.emplace();
    program.emplace(ORBITNEST_BROWSER_PROGRAM, home->path(), testing::free_loopback_port(),
                    std::vector<std::string>{"--url=" + server->url("/page?tab=0")},
                    std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x->display()},
                                                                     {"ORBITNEST_HEADLESS", "0"},
                                                                     {"ORBITNEST_FRAME_STATS", "1"}});
    if (!eventually([&] { return !xdo("search --name 'Long Page'").empty(); }, 60s)) {
      why = "the program's window did not show the page";
      program.reset();
      return;
    }
    std::this_thread::sleep_for(1s);
    // The page takes the keyboard: a click on it.
    xdo("mousemove --sync 800 500 click 1");
  }
  ~Desktop() {
    if (program) {
      ::kill(program->pid(), SIGTERM);
      program->wait_for_exit(30s);
    }
  }
  bool ready() const { return program.has_value(); }
  std::string xdo(const std::string& arguments) { return x->run("xdotool " + arguments); }

  // The running count of frames shown, from the program's newest statistics line, and how many
  // such lines (seconds) there were.
  std::pair<long, long> frames_shown() {
    const std::string out = program->read_until("\x01", 1s);  // whatever arrived meanwhile
    static const std::regex line("orbitnest: frames shown (\\d+)");
    long count = 0, lines = 0;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
      count = std::stol((*it)[1]);
      ++lines;
    }
    return {count, lines};
  }
};

void BM_FramesShownWhileScrolling(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    const auto [count_before, seconds_before] = d.frames_shown();
    {
      std::lock_guard lock(d.frames_mutex);
      d.page_frames.clear();
    }
    // About four seconds of wheel turns, down then back up.
    d.xdo("mousemove --sync 800 500 click --repeat 130 --delay 15 5 click --repeat 130 --delay 15 4");
    const auto [count_after, seconds_after] = d.frames_shown();
    const double seconds = static_cast<double>(std::max(seconds_after - seconds_before, 1L));
    const double shown = static_cast<double>(count_after - count_before) / seconds;
    double page = 0;
    {
      std::lock_guard lock(d.frames_mutex);
      for (int n : d.page_frames) page += n;
      if (!d.page_frames.empty()) page /= static_cast<double>(d.page_frames.size());
    }
    state.counters["shown_per_second"] = shown;
    state.counters["page_frames_per_second"] = page;
    state.counters["shown_to_page"] = page > 0 ? shown / page : 0;
  }
}
BENCHMARK(BM_FramesShownWhileScrolling)->Iterations(1)->Unit(benchmark::kSecond);

void BM_KeyEventToPageHandler(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    std::vector<double> latencies;
    for (int i = 0; i < 40; ++i) {
      const int before = d.keys;
      const auto sent = Clock::now();
      d.xdo("key --delay 0 a");
      if (!eventually([&] { return d.keys > before; }, 5s)) break;
      const auto arrived = Clock::time_point(Clock::duration(d.last_key.load()));
      latencies.push_back(std::chrono::duration<double, std::milli>(arrived - sent).count());
      std::this_thread::sleep_for(50ms);
    }
    if (latencies.empty()) {
      state.SkipWithError("no key reached the page");
      return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10];
    state.counters["keys"] = static_cast<double>(latencies.size());
    // The part that is only starting xdotool: the same command against no window.
    const auto start = Clock::now();
    d.x->run("xdotool getactivewindow >/dev/null 2>&1");
    state.counters["xdotool_start_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
}
BENCHMARK(BM_KeyEventToPageHandler)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MemoryOfWindowWithTenTabs(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  const auto tab_requests = [&] {
    std::size_t n = 0;
    for (const auto& request : d.server->requests()) n += request.path() == "/page";
    return n;
  };
  for (auto _ : state) {
    for (int tab = 1; tab < 10; ++tab) {
      const std::size_t before = tab_requests();
      d.xdo("key ctrl+t");
      std::this_thread::sleep_for(300ms);
      d.xdo("key ctrl+l");
      d.xdo(fmt::format("type --delay 2 '{}'", d.server->url(fmt::format("/page?tab={}", tab))));
      d.xdo("key Return");
      eventually([&] { return tab_requests() > before; }, 20s);
    }
    std::this_thread::sleep_for(3s);
    state.counters["tabs_loaded"] = static_cast<double>(tab_requests());
    state.counters["browser_process_MB"] = pss_bytes(d.program->pid()) / 1e6;
    state.counters["with_engine_MB"] = total_pss(d.home->path().string(), d.program->pid()) / 1e6;

    // Chromium's own window with the same ten tabs, under a home folder of its own.
    testing::TempDir chromium_home;
    std::vector<std::string> arguments = {"--user-data-dir=" + (chromium_home.path() / "profile").string(),
                                          "--no-first-run", "--no-default-browser-check", "--no-sandbox", "--password-store=basic",
                                          "--window-size=1380,860"};
    const std::size_t before = tab_requests();
    for (int tab = 0; tab < 10; ++tab) arguments.push_back(d.server->url(fmt::format("/page?chromium={}", tab)));
    testing::BrowserProgram chromium("/usr/bin/chromium", chromium_home.path(), testing::free_loopback_port(),
                                     arguments, {{"DISPLAY", d.x->display()}});
    const bool loaded = eventually([&] { return tab_requests() >= before + 10; }, 60s);
    std::this_thread::sleep_for(3s);
    state.counters["chromium_window_MB"] = loaded ? total_pss(chromium_home.path().string(), chromium.pid()) / 1e6 : 0;
    ::kill(chromium.pid(), SIGTERM);
    chromium.wait_for_exit(20s);
  }
}
BENCHMARK(BM_MemoryOfWindowWithTenTabs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
