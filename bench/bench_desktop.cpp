// The browser program on an X server of the benchmark's own (Xvfb), in its 1380 x 860 window,
// against a local page that animates without end:
// - memory of the window with one tab: the browser process alone, and with its engine processes
//   (proportional set sizes, so shared pages count once), beside Debian's Chromium showing the
//   same page in its own window on the same server;
// - frames per second while the page animates: page frames that came from the engine, frames
//   shown on the X window, and the page's own animation frames (goal: at least 30 shown per
//   second, and at least 0.8 times the frames the engine sends);
// - time from an X input event (a key, a button) to the page's own handler (goal: median at
//   most 30 ms). The benchmark sends the events itself through XTest, reading the clock right
//   before the send; the handler reads the same clock (Date.now) and reports it later;
// - memory of the window with ten tabs of the page, beside Chromium with the same ten tabs.
// Each runs once; the figures are counters. Skips when Xvfb is missing.

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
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

// The key "a" in the keyboard map Xvfb starts with.
constexpr uint8_t kKeycodeA = 38;

// A long page of varied rows under a banner that moves and changes colour on every animation
// frame; it reports its key and button presses (with the time its handler ran) and its
// animation frames per second.
std::string animated_page() {
  std::string rows;
  for (int i = 0; i < 400; ++i) {
    rows += fmt::format("<p style='background:hsl({},60%,80%);padding:8px;margin:0'>Row {} of the long page, "
                        "with enough words to wrap across the width of the window.</p>",
                        (i * 37) % 360, i);
  }
  return "<!doctype html><title>Long Page</title><body style='margin:0'>"
         "<div id=banner style='position:fixed;top:0;left:0;width:240px;height:120px;background:red'></div>" +
         rows +
         "<script>addEventListener('keydown', e => fetch('/key?t=' + Date.now()));"
         "addEventListener('mousedown', e => fetch('/button?t=' + Date.now()));"
         "const banner = document.getElementById('banner');"
         "let frames = 0; const count = t => { frames++;"
         "  banner.style.transform = `translateX(${(t / 4) % 1100}px)`;"
         "  banner.style.background = `hsl(${(t / 10) % 360},70%,50%)`;"
         "  requestAnimationFrame(count); };"
         "requestAnimationFrame(count);"
         "const shownBy = location.search.includes('chromium') ? 'chromium' : 'n';"
         "setInterval(() => { fetch('/frames?' + shownBy + '=' + frames); frames = 0; }, 1000);</script>";
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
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

// Synthetic input sent by this process itself, so no program start-up is timed.
struct XTestInput {
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;

  explicit XTestInput(const std::string& display) {
    conn = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn)) return;
    root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  }
  ~XTestInput() { xcb_disconnect(conn); }
  bool ok() const { return root != 0; }
  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(conn, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
  }
  void move_to(int16_t x, int16_t y) {
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    xcb_flush(conn);
  }
  // A press and its release of a key or a button; gives the epoch time right before the send.
  double press(uint8_t type_down, uint8_t type_up, uint8_t detail) {
    fake(type_down, detail);
    fake(type_up, detail);
    const double sent = epoch_ms();
    xcb_flush(conn);
    return sent;
  }
};

// The X server, the page's server and one run of the program, shared by the benchmarks.
struct Desktop {
  std::optional<testing::Xvfb> x;
  std::optional<testing::HttpTestServer> server;
  std::optional<testing::TempDir> home;
  std::optional<testing::BrowserProgram> program;
  std::optional<XTestInput> input;
  std::string why;
  std::mutex mutex;
  std::vector<double> key_handled;     // epoch ms the page's key handler ran
  std::vector<double> button_handled;  // epoch ms the page's button handler ran
  std::vector<int> page_frames;
  std::vector<int> chromium_page_frames;  // the same page's in Chromium's own window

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
    page.body = animated_page();
    server->on("/page", page);
    const auto recorder = [this](std::vector<double> Desktop::*times) {
      return [this, times](const testing::RecordedRequest& request) {
        std::lock_guard lock(mutex);
        (this->*times).push_back(std::stod(request.target.substr(request.target.find('=') + 1)));
        return testing::ScriptedResponse::text("");
      };
    };
    server->on_request("/key", recorder(&Desktop::key_handled));
    server->on_request("/button", recorder(&Desktop::button_handled));
    server->on_request("/frames", [this](const testing::RecordedRequest& request) {
      std::lock_guard lock(mutex);
      const int frames = std::stoi(request.target.substr(request.target.find('=') + 1));
      (request.target.find("chromium") != std::string::npos ? chromium_page_frames : page_frames).push_back(frames);
      return testing::ScriptedResponse::text("");
    });
    input.emplace(x->display());
    if (!input->ok()) {
      why = "no connection of our own to the X server";
      return;
    }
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
    std::this_thread::sleep_for(2s);
    // The page takes the keyboard: a click on it.
    input->move_to(800, 500);
    std::this_thread::sleep_for(100ms);
    input->press(XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE, 1);
    std::this_thread::sleep_for(500ms);
  }
  ~Desktop() {
    if (program) {
      ::kill(program->pid(), SIGTERM);
      program->wait_for_exit(30s);
    }
  }
  bool ready() const { return program.has_value(); }
  std::string xdo(const std::string& arguments) { return x->run("xdotool " + arguments); }

  // Frames shown and page frames received per second, from the program's statistics lines (one
  // a second, running counts) over `span`.
  std::pair<double, double> frame_rates(std::chrono::seconds span) {
    program->read_until("\x01", 1s);  // what came before
    const std::string out = program->read_until("\x01", span);
    static const std::regex line("orbitnest: frames shown (\\d+), page frames received (\\d+)");
    std::vector<std::pair<long, long>> counts;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
      counts.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
    }
    if (counts.size() < 2) return {0, 0};
    const double seconds = static_cast<double>(counts.size() - 1);
    return {static_cast<double>(counts.back().first - counts.front().first) / seconds,
            static_cast<double>(counts.back().second - counts.front().second) / seconds};
  }

  // Memory of Debian's Chromium in a window of its own on this server, showing `tabs` copies of
  // the page; 0 when they did not load. `while_open` runs once they did.
  double chromium_pss(int tabs, const std::function<void()>& while_open = {}) {
    const auto page_requests = [&] {
      std::size_t n = 0;
      for (const auto& request : server->requests()) n += request.path() == "/page";
      return n;
    };
    testing::TempDir chromium_home;
    std::vector<std::string> arguments = {"--user-data-dir=" + (chromium_home.path() / "profile").string(),
                                          "--no-first-run", "--no-default-browser-check", "--no-sandbox",
                                          "--password-store=basic", "--window-size=1380,860"};
    const std::size_t before = page_requests();
    for (int tab = 0; tab < tabs; ++tab) arguments.push_back(server->url(fmt::format("/page?chromium={}", tab)));
    testing::BrowserProgram chromium("/usr/bin/chromium", chromium_home.path(), testing::free_loopback_port(),
                                     arguments, {{"DISPLAY", x->display()}});
    const bool loaded = eventually([&] { return page_requests() >= before + tabs; }, 60s);
    std::this_thread::sleep_for(3s);
    const double pss = loaded ? total_pss(chromium_home.path().string(), chromium.pid()) : 0;
    if (loaded && while_open) while_open();
    ::kill(chromium.pid(), SIGTERM);
    chromium.wait_for_exit(20s);
    return pss;
  }
};

void BM_MemoryOfWindowWithOneTab(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    state.counters["browser_process_MB"] = pss_bytes(d.program->pid()) / 1e6;
    state.counters["with_engine_MB"] = total_pss(d.home->path().string(), d.program->pid()) / 1e6;
    state.counters["chromium_window_MB"] = d.chromium_pss(1) / 1e6;
  }
}
BENCHMARK(BM_MemoryOfWindowWithOneTab)->Iterations(1)->Unit(benchmark::kSecond);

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
      for (int n : d.page_frames) page += n;
      if (!d.page_frames.empty()) page /= static_cast<double>(d.page_frames.size());
    }
    state.counters["shown_per_second"] = shown;
    state.counters["engine_frames_per_second"] = received;
    state.counters["shown_to_engine"] = received > 0 ? shown / received : 0;
    state.counters["page_animation_frames_per_second"] = page;
    // The same page in Chromium's own window on this server: its animation frames per second.
    d.chromium_pss(1, [&] {
      {
        std::lock_guard lock(d.mutex);
        d.chromium_page_frames.clear();
      }
      std::this_thread::sleep_for(6s);
      std::lock_guard lock(d.mutex);
      double sum = 0;
      for (int n : d.chromium_page_frames) sum += n;
      state.counters["chromium_page_animation_frames_per_second"] =
          d.chromium_page_frames.empty() ? 0 : sum / static_cast<double>(d.chromium_page_frames.size());
    });
  }
}
BENCHMARK(BM_FramesWhileThePageAnimates)->Iterations(1)->Unit(benchmark::kSecond);

// Presses sent through XTest, each followed by the page handler's report; the latencies in ms.
std::vector<double> input_latencies(Desktop& d, std::vector<double> Desktop::*handled, uint8_t down, uint8_t up,
                                    uint8_t detail) {
  std::vector<double> latencies;
  for (int i = 0; i < 60; ++i) {
    std::size_t before;
    {
      std::lock_guard lock(d.mutex);
      before = (d.*handled).size();
    }
    const double sent = d.input->press(down, up, detail);
    if (!eventually([&] {
          std::lock_guard lock(d.mutex);
          return (d.*handled).size() > before;
        }, 5s)) {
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
    report_latencies(state, input_latencies(d, &Desktop::key_handled, XCB_KEY_PRESS, XCB_KEY_RELEASE, kKeycodeA));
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
    report_latencies(state, input_latencies(d, &Desktop::button_handled, XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE, 1));
  }
}
BENCHMARK(BM_ButtonEventToPageHandler)->Iterations(1)->Unit(benchmark::kSecond);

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
    const std::size_t first = tab_requests();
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
    state.counters["tabs_loaded"] = static_cast<double>(tab_requests() - first + 1);
    state.counters["browser_process_MB"] = pss_bytes(d.program->pid()) / 1e6;
    state.counters["with_engine_MB"] = total_pss(d.home->path().string(), d.program->pid()) / 1e6;
    state.counters["chromium_window_MB"] = d.chromium_pss(10) / 1e6;
  }
}
BENCHMARK(BM_MemoryOfWindowWithTenTabs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
