// A browser at rest with the pages a person reads, ours beside Debian's Chromium, one after the
// other in its own window on the same X server (under openbox), each with a fresh profile: the
// Python documentation Debian packages (python3-doc), served on 127.0.0.1, its first page given
// at the start and each next one opened as a link from another program opens: a second start of
// the browser with the address, which hands it to the running one as a new tab in front (tried
// again when the page was not asked for). With one tab, with ten and with thirty:
// - memory 10 s after the last page was opened, and again after a minute at rest (70 s):
//   the memory of every process, the pages its processes share split among them alone, so that
//   other programs on the machine mapping the same files weigh on neither browser (the kernel's
//   proportional set sizes are reported beside), by
//   process kind: our own process, the engine's browser process, GPU, renderers, utility
//   processes and the rest (by Chromium's --type switch), each beside Chromium's own. Goals: at
//   most Chromium's whole with ten tabs, about 0.8-0.9 of it with one;
//   the unique set sizes (the pages each process maps alone, which no other program lowers) and
//   the proportional ones are given beside, ours over Chromium's; with thirty tabs too;
// - with ten tabs, in a window of the same size in both: a click on each tab just after the
//   window was made that size (each page drawn anew at the new size), then 30 switches with
//   Ctrl+Tab, then 30 with a click on the next tab of the strip (through all ten, in the strip's
//   order): the time from the input to the page shown and the pictures of the page area in
//   between that are neither the page left nor the one shown, and how many of the tabs the
//   switches reached (our Ctrl+Tab goes to the tab used before, Chromium's to the next one);
// - over that minute at rest, how often the browser's main thread woke (ours: our program's;
//   Chromium's: its browser process's) and the processor time of all its processes, in percent
//   of one core. Goals: wakes at most Chromium's, processor time at most Chromium's.
// Skips when the documentation, Xvfb or openbox is missing. The shared desktop's animating
// program, when an earlier benchmark made it, stands still meanwhile.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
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

// Tabs switched through: how long until the page shown settled, the pictures seen in between
// that were neither the page left nor the page shown, switches after which the window still
// had the title of the page left, and how many different pages the switches showed.
constexpr int kSwitchTabs = 10;
constexpr int kSwitches = 30;
struct Switching {
  std::vector<double> shown_ms;
  int in_between_pictures = 0;
  int switches_with_in_between = 0;
  int unchanged = 0;
  int title_unchanged = 0;
  int tabs_reached = 0;
};
struct SwitchingBy {
  // The first click on each tab after the window was resized: a tab last drawn at the old size is
  // drawn anew at the new one as it comes into sight.
  Switching resized;
  Switching key;
  Switching click;
};
enum class SwitchBy { key, click };

// Both windows are given this size for the switches: wide enough for our strip to show all ten
// tabs without scrolling.
constexpr int kSwitchWindowWidth = 1560;
constexpr int kSwitchWindowHeight = 900;

// A browser as the benchmark drives it from outside: its window's name ends with
// `window_name`; `hand_over` opens an address in a new tab in front; `tab_place` is where on the
// screen tab `index` of `count` takes a click, in a window at `window`.
struct DrivenBrowser {
  std::string window_name;
  std::function<bool(const std::string& url)> hand_over;
  std::function<std::pair<int, int>(const ScreenArea& window, int index, int count)> tab_place;
};

// Our strip, as the top tab bar lays it out: after the space's button (its width follows the
// space's name, "Personal") come the tabs, equal in width between 112 and 210 points with 4
// between them, in the bar's width less 108 for the buttons at its right; the strip is 28 high,
// 6 down. A click goes to a tab's left part, on its title, well away from its close button.
std::pair<int, int> our_tab_place(const ScreenArea& window, int index, int count) {
  const double space_button = std::clamp(8 * 6.8 + 44, 76.0, 134.0);
  const double strip_left = std::clamp(space_button, 74.0, 134.0) + 93;
  const double available = std::max(window.width - 108 - strip_left, 60.0);
  const double tab_width =
      std::clamp((std::max(available, 80.0) - 4.0 * (count - 1)) / count, 112.0, 210.0);
  const double left = strip_left + index * (tab_width + 4);
  return {window.x + static_cast<int>(left + tab_width * 0.35), window.y + 6 + 14};
}

// Chromium's strip, measured on its window with its own frame: the tabs start 44 pixels in, after
// the tab search button, and share the width up to 184 pixels from the right (the new tab button
// and the window's buttons), each at most 240 apart; the strip's middle is 20 down.
std::pair<int, int> chromium_tab_place(const ScreenArea& window, int index, int count) {
  const double pitch = std::min((window.width - 44.0 - 184.0) / count, 240.0);
  return {window.x + static_cast<int>(44 + pitch * index + pitch * 0.35), window.y + 20};
}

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
    testing::BrowserProgram program = start_ours(home);
    std::optional<AtRest> rest;
    if (open_pages(tabs, before, ours_driven(home)))
      rest = read_at_rest(home.path().string(), program.pid(), program.pid());
    ::kill(program.pid(), SIGTERM);
    program.wait_for_exit(30s);
    return rest;
  }

  // Ten tabs opened, then `kSwitches` switches with Ctrl+Tab and as many with clicks, the page
  // area read all along.
  std::optional<SwitchingBy> ours_switching() {
    testing::TempDir home;
    const std::size_t before = requests_of(kPages[0]);
    testing::BrowserProgram program = start_ours(home);
    const DrivenBrowser ours = ours_driven(home);
    std::optional<SwitchingBy> switching;
    if (open_pages(kSwitchTabs, before, ours))
      switching = switch_both_ways(ours);
    ::kill(program.pid(), SIGTERM);
    program.wait_for_exit(30s);
    return switching;
  }

  std::optional<SwitchingBy> chromium_switching() {
    const std::size_t before = requests_of(kPages[0]);
    ChromiumWindow chromium(x_->display(), {server_.url(kPages[0])}, 1380, 860);
    const DrivenBrowser driven = chromium_driven(chromium);
    std::optional<SwitchingBy> switching;
    if (open_pages(kSwitchTabs, before, driven))
      switching = switch_both_ways(driven);
    chromium.close();
    return switching;
  }

  std::optional<AtRest> chromium(int tabs) {
    const std::size_t before = requests_of(kPages[0]);
    ChromiumWindow chromium(x_->display(), {server_.url(kPages[0])}, 1380, 860);
    std::optional<AtRest> rest;
    if (open_pages(tabs, before, chromium_driven(chromium)))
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

  testing::BrowserProgram start_ours(const testing::TempDir& home) {
    return testing::BrowserProgram(ORBITNEST_BROWSER_PROGRAM, home.path(),
                                   testing::free_loopback_port(),
                                   {"--url=" + server_.url(kPages[0])},
                                   {{"DISPLAY", x_->display()}, {"ORBITNEST_HEADLESS", "0"}});
  }

  // A second start of ours with the same home hands the address over, as a desktop's "open
  // link" does.
  DrivenBrowser ours_driven(const testing::TempDir& home) const {
    const std::string folder = home.path().string();
    const std::string display = x_->display();
    return {" | orbitnest",
            [folder, display](const std::string& url) {
              return run_to_exit({ORBITNEST_BROWSER_PROGRAM, url},
                                 {{"HOME", folder},
                                  {"XDG_DATA_HOME", folder + "/.local/share"},
                                  {"ORBITNEST_CDP_PORT", std::to_string(testing::free_loopback_port())},
                                  {"DISPLAY", display},
                                  {"ORBITNEST_HEADLESS", "0"}},
                                 60s) == 0;
            },
            our_tab_place};
  }

  static DrivenBrowser chromium_driven(ChromiumWindow& chromium) {
    return {" - Chromium", [&chromium](const std::string& url) { return chromium.hand_over(url); },
            chromium_tab_place};
  }

  // The first page loaded and the next ones handed over and loaded, each in a tab of its own. A
  // hand-over a loaded machine lost (no request for the page followed) is tried again.
  bool open_pages(int tabs, std::size_t first_before, const DrivenBrowser& browser) {
    if (!eventually([&] { return requests_of(kPages[0]) > first_before; }, 60s) ||
        !eventually(
            [&] { return !x_->run("xdotool search --name '" + browser.window_name + "'").empty(); },
            60s)) {
      why = "the browser did not show its first page";
      return false;
    }
    std::this_thread::sleep_for(3s);
    for (int tab = 1; tab < tabs; ++tab) {
      const std::string& page = kPages[static_cast<std::size_t>(tab) % kPages.size()];
      const std::size_t before = requests_of(page);
      bool loaded = false;
      for (int attempt = 0; attempt < 3 && !loaded; ++attempt) {
        loaded = browser.hand_over(server_.url(page)) &&
                 eventually([&] { return requests_of(page) > before; }, 30s);
      }
      if (!loaded) {
        why = fmt::format("the address of tab {} handed over three times did not load", tab + 1);
        return false;
      }
      std::this_thread::sleep_for(1500ms);
    }
    return true;
  }

  // The window made the switches' size, at the screen's corner, then a click on each tab, then
  // the switches with keys and with clicks. Both browsers' keys and clicks then meet tabs already
  // drawn at the new size: otherwise Chromium's Ctrl+Tab, which goes through all ten tabs, would
  // draw every one anew before its clicks, and ours, which goes between the last two, would leave
  // eight for the clicks.
  std::optional<SwitchingBy> switch_both_ways(const DrivenBrowser& browser) {
    x_->run(fmt::format("xdotool search --onlyvisible --name '{}' windowsize {} {} windowmove 0 0",
                        browser.window_name, kSwitchWindowWidth, kSwitchWindowHeight));
    SwitchingBy by;
    std::optional<Switching> resized = switch_tabs(browser, SwitchBy::click, kSwitchTabs);
    if (!resized)
      return std::nullopt;
    by.resized = *resized;
    std::optional<Switching> key = switch_tabs(browser, SwitchBy::key);
    if (!key)
      return std::nullopt;
    by.key = *key;
    std::optional<Switching> click = switch_tabs(browser, SwitchBy::click);
    if (!click)
      return std::nullopt;
    by.click = *click;
    return by;
  }

  // `switches` switches, with Ctrl+Tab or with a click on the tab after the one shown (the last
  // opened is shown first, so the clicks start at the first tab), reading the middle of the page
  // area from the X server as fast as it answers from the input's send until, once changed, it
  // stayed the same for a while (at most 8 s).
  std::optional<Switching> switch_tabs(const DrivenBrowser& browser, SwitchBy by,
                                       int switches = kSwitches) {
    std::this_thread::sleep_for(3s);
    XInput input(x_->display());
    if (!input.ok()) {
      why = "no X connection of the benchmark's own";
      return std::nullopt;
    }
    const auto window = find_window_area(input.connection(), input.root(), browser.window_name);
    if (!window) {
      why = "the browser's window was not found";
      return std::nullopt;
    }
    // Inside the page in both browsers: right of our sidebar, below both toolbars.
    const ScreenArea area{window->x + window->width * 2 / 5, window->y + window->height / 4,
                          window->width / 2, window->height * 2 / 3};
    // Out of the way of both the strip and the area read: a hover card or a tooltip of the tab
    // clicked would otherwise come over the page.
    const auto rest_pointer = [&] {
      input.move_to(window->x + 12, window->y + window->height - 12);
    };
    rest_pointer();
    Switching switching;
    std::set<std::string> titles;
    int shown_tab = kSwitchTabs - 1;
    for (int n = 0; n < switches; ++n) {
      const std::string title_before =
          find_window_name(input.connection(), input.root(), browser.window_name);
      std::vector<std::uint32_t> before = screen_pixels(input.connection(), input.root(), area);
      double sent = 0;
      if (by == SwitchBy::key) {
        sent = input.chord({keysym::kControl, keysym::kTab});
      } else {
        shown_tab = (shown_tab + 1) % kSwitchTabs;
        const auto [x, y] = browser.tab_place(*window, shown_tab, kSwitchTabs);
        sent = input.click_at(x, y);
      }
      std::vector<std::pair<double, std::vector<std::uint32_t>>> seen;
      const auto start = Clock::now();
      auto last_change = start;
      std::vector<std::uint32_t> latest = before;
      while (Clock::now() - start < 8s) {
        std::vector<std::uint32_t> now = screen_pixels(input.connection(), input.root(), area);
        const double at = epoch_ms() - sent;
        if (changed_pixels(now, latest) > kCaretPixels) {
          latest = now;
          last_change = Clock::now();
          seen.emplace_back(at, std::move(now));
        } else if (!seen.empty() && Clock::now() - last_change >= 1200ms) {
          // Settled. A page that has not changed yet is waited for: one slower than the quiet
          // spell would otherwise count as unchanged, its time left out of the median.
          break;
        }
      }
      const std::string title_after =
          find_window_name(input.connection(), input.root(), browser.window_name);
      switching.title_unchanged += title_after == title_before;
      titles.insert(title_after);
      if (by == SwitchBy::click)
        rest_pointer();
      if (seen.empty()) {
        ++switching.unchanged;
        continue;
      }
      // The page shown is the last picture; any picture before it that is not the page left is
      // one in between.
      const std::vector<std::uint32_t>& shown = seen.back().second;
      int in_between = 0;
      for (const auto& [at, picture] : seen) {
        if (changed_pixels(picture, before) > kCaretPixels &&
            changed_pixels(picture, shown) > kCaretPixels)
          ++in_between;
      }
      if (in_between > 0)
        keep_pictures(by, n, area, before, seen);
      switching.shown_ms.push_back(seen.back().first);
      if (std::getenv("ORBITNEST_BENCH_TRACE") != nullptr)
        fmt::print(stderr, "{} {} {}: shown after {:.0f} ms, {} in between\n", browser.window_name,
                   by == SwitchBy::key ? "key" : "click", n, seen.back().first, in_between);
      switching.in_between_pictures += in_between;
      switching.switches_with_in_between += in_between > 0;
      std::this_thread::sleep_for(700ms);
    }
    switching.tabs_reached = static_cast<int>(titles.size());
    return switching;
  }

  // With ORBITNEST_SWITCH_PICTURES naming a folder, the pictures of the first few switches that
  // showed one in between are written there (PPM), to see what it was.
  static void keep_pictures(SwitchBy by, int n, const ScreenArea& area,
                            const std::vector<std::uint32_t>& before,
                            const std::vector<std::pair<double, std::vector<std::uint32_t>>>& seen) {
    static int kept = 0;
    const char* folder = std::getenv("ORBITNEST_SWITCH_PICTURES");
    if (folder == nullptr || kept >= 4)
      return;
    ++kept;
    const auto write = [&](const std::string& name, const std::vector<std::uint32_t>& pixels) {
      std::ofstream out(fmt::format("{}/{}-{}-{}.ppm", folder, by == SwitchBy::key ? "key" : "click",
                                    n, name),
                        std::ios::binary);
      out << fmt::format("P6\n{} {}\n255\n", area.width, area.height);
      for (std::uint32_t p : pixels) {
        const char rgb[3] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff),
                             static_cast<char>(p & 0xff)};
        out.write(rgb, 3);
      }
    };
    write("before", before);
    for (const auto& [at, picture] : seen)
      write(fmt::format("{:05.0f}ms", at), picture);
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
  state.counters["uss_total_MB" + suffix] = ours.uss / 1e6;
  state.counters["chromium_uss_total_MB" + suffix] = chromium.uss / 1e6;
  state.counters["pss_to_chromium" + suffix] = chromium.pss > 0 ? ours.pss / chromium.pss : 0;
  state.counters["uss_to_chromium" + suffix] = chromium.uss > 0 ? ours.uss / chromium.uss : 0;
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

void report_switching(benchmark::State& state,
                      const std::string& prefix,
                      Switching& ours,
                      Switching& chromium) {
  const double ours_ms = median(ours.shown_ms);
  const double chromium_ms = median(chromium.shown_ms);
  state.counters[prefix + "shown_ms"] = ours_ms;
  state.counters["chromium_" + prefix + "shown_ms"] = chromium_ms;
  state.counters[prefix + "to_chromium"] = chromium_ms > 0 ? ours_ms / chromium_ms : 0;
  state.counters[prefix + "in_between_pictures"] = ours.in_between_pictures;
  state.counters[prefix + "switches_with_in_between"] = ours.switches_with_in_between;
  state.counters["chromium_" + prefix + "in_between_pictures"] = chromium.in_between_pictures;
  state.counters["chromium_" + prefix + "switches_with_in_between"] =
      chromium.switches_with_in_between;
  state.counters[prefix + "unchanged"] = ours.unchanged;
  state.counters["chromium_" + prefix + "unchanged"] = chromium.unchanged;
  state.counters[prefix + "title_unchanged"] = ours.title_unchanged;
  state.counters["chromium_" + prefix + "title_unchanged"] = chromium.title_unchanged;
  state.counters[prefix + "tabs_reached"] = ours.tabs_reached;
  state.counters["chromium_" + prefix + "tabs_reached"] = chromium.tabs_reached;
}

// Ten tabs of the documentation, ours then Chromium's: a click on each just after the window was
// resized (resized_click_), then switched through with Ctrl+Tab 30 times: the median time from the
// key to the page shown (the page area's last change) and the pictures in between; then 30 clicks
// on the next tab of the strip, the same figures. Goals: at most Chromium's time, no picture in
// between, both ways.
void BM_DocumentationTabSwitch(benchmark::State& state) {
  const SharedDesktopHeld held;
  DocumentationDesktop desktop;
  if (!desktop.ready()) {
    state.SkipWithError(desktop.why.c_str());
    return;
  }
  for (auto _ : state) {
    const double load_before = load_average();
    std::optional<SwitchingBy> ours = desktop.ours_switching();
    std::optional<SwitchingBy> chromium = ours ? desktop.chromium_switching() : std::nullopt;
    if (!ours || !chromium) {
      state.SkipWithError(desktop.why.c_str());
      return;
    }
    report_switching(state, "resized_click_", ours->resized, chromium->resized);
    report_switching(state, "key_", ours->key, chromium->key);
    report_switching(state, "click_", ours->click, chromium->click);
    state.counters["load"] = std::max(load_before, load_average());
  }
}
BENCHMARK(BM_DocumentationTabSwitch)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DocumentationAtRestWithOneTab(benchmark::State& state) {
  at_rest_with(state, 1);
}
BENCHMARK(BM_DocumentationAtRestWithOneTab)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DocumentationAtRestWithTenTabs(benchmark::State& state) {
  at_rest_with(state, 10);
}
BENCHMARK(BM_DocumentationAtRestWithTenTabs)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DocumentationAtRestWithThirtyTabs(benchmark::State& state) {
  at_rest_with(state, 30);
}
BENCHMARK(BM_DocumentationAtRestWithThirtyTabs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orbitnest::bench
