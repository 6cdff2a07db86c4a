#pragma once

// Shared pieces of the desktop benchmark: waiting, clocks, the memory of a browser's processes
// by kind, synthetic X input sent by the benchmark itself, the screen's pixels, and Debian's
// Chromium in a window of its own for the figures beside ours.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <xcb/xcb.h>

#include "tests/support/browser_program.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace orbitnest::bench {

using Clock = std::chrono::steady_clock;

// Polls `done` every 2 ms until it holds or the time is up.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));
// The wall clock in ms since the epoch, as a page's Date.now reads it.
double epoch_ms();
double ms_since(Clock::time_point start);
// The median of the values (sorted in place); 0 for none.
double median(std::vector<double>& values);
// The machine's load over the last minute, reported beside the figures it may have skewed; 0
// when it cannot be read.
double load_average();

// Memory of one browser by process kind, the pages its processes share counted once among them
// (shared_once.h), whatever else on the machine maps them too: "ours" (our own program's
// process), "browser" (the engine's browser process, which has no --type switch), "crashpad"
// (the crash reporter's handlers), then Chromium's own kinds by their --type switch: "gpu-process", "renderer",
// "utility", "zygote"...
struct MemoryByKind {
  std::map<std::string, double> bytes;
  std::map<std::string, int> processes;
  // The kernel's proportional set sizes of them all, which other programs mapping the same
  // files lower.
  double pss = 0;
  // Their unique set sizes: the pages each maps alone, which nothing else on the machine lowers.
  double uss = 0;
  double total() const;
  double of(const std::string& kind) const;
};
// Every process whose command line mentions `marker` (the profile folder), with `own_process`
// counted as "ours" (-1: none).
MemoryByKind memory_by_kind(const std::string& marker, pid_t own_process);

// What a browser does while nothing happens, over a span: how often its main thread woke (the
// thread went to sleep by itself and was woken again) and the processor time of all its
// processes, in percent of one core.
struct IdleReading {
  double main_thread_wakes_per_second = 0;
  double cpu_percent_of_core = 0;
};
// Every process whose command line mentions `marker`, with `own_process` (-1: none).
std::vector<pid_t> processes_of(const std::string& marker, pid_t own_process);
// Over `span`, the main thread of `main_process` (the thread whose id is the process's) and
// every process whose command line mentions `marker`, with `own_process` (-1: none).
IdleReading read_idle(const std::string& marker,
                      pid_t own_process,
                      pid_t main_process,
                      std::chrono::seconds span);

// The engine's browser process among the processes whose command line mentions `marker` (the
// one without a --type switch), leaving out `own_process` (-1: none); -1 when there is none.
pid_t engine_browser_process(const std::string& marker, pid_t own_process);
// How often the threads of a process went to sleep by themselves and were woken again, summed
// over the threads alive now; -1 when it is gone.
long process_wakes(pid_t pid);
// The same for one thread, the process's main thread (its id is the process's); -1 when gone.
long main_thread_wakes(pid_t pid);

// The HTML documentation of Python that Debian packages (python3-doc); empty when it is not
// installed.
std::filesystem::path documentation_folder();
// Serves the files under `folder` for any path the server has no other answer for.
void serve_folder(testing::HttpTestServer& server, const std::filesystem::path& folder);

// Starts openbox on `display` and waits until it manages windows; its process id, or -1 (with
// the reason in `why`) when it is missing or does not take the screen.
pid_t start_window_manager(const testing::Xvfb& x, std::string& why);

// An X server of `width` x `height` with openbox managing it, put in `x`, the window manager's
// process id in `window_manager`; false (`x` left empty, the reason in `why`) when either does
// not start.
bool start_managed_x_server(std::optional<testing::Xvfb>& x, pid_t& window_manager, int width,
                            int height, std::string& why);
// Ends the window manager started above, if any.
void stop_window_manager(pid_t window_manager);

// Synthetic input through XTest on a connection of the benchmark's own, so no program start-up
// is timed. Keys are named by keysym; the keyboard map is the X server's.
class XInput {
 public:
  explicit XInput(const std::string& display);
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;
  bool ok() const { return root_ != 0; }
  xcb_connection_t* connection() const { return conn_; }
  xcb_window_t root() const { return root_; }

  void move_to(int x, int y);
  // A press and release of a button where the pointer is; the epoch ms right before the send.
  double click(std::uint8_t button = 1);
  // The pointer moved to (x, y), then a press and release of a button there, each input waited
  // for until the server took it; the epoch ms right before the press's send. An X server
  // (Xvfb) may keep faked button events queued until some client asks it something: a press and
  // release sent at once and not waited for reached a window seconds later, or after the next
  // input, and sometimes not before the benchmark gave up on them.
  double click_at(int x, int y, std::uint8_t button = 1);
  // The keys held down in order and let go in reverse, e.g. {Control_L, 't'}; the epoch ms right
  // before the send.
  double chord(const std::vector<std::uint32_t>& keysyms);
  std::uint8_t keycode_of(std::uint32_t keysym) const;

 private:
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
  // A round trip: what was sent before has been taken by the server.
  void sync();
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  std::map<std::uint32_t, std::uint8_t> keycodes_;
};

namespace keysym {
inline constexpr std::uint32_t kControl = 0xffe3;
inline constexpr std::uint32_t kShift = 0xffe1;
inline constexpr std::uint32_t kAlt = 0xffe9;
inline constexpr std::uint32_t kSuper = 0xffeb;
inline constexpr std::uint32_t kTab = 0xff09;
inline constexpr std::uint32_t kLeft = 0xff51;
inline constexpr std::uint32_t kEscape = 0xff1b;
inline constexpr std::uint32_t kReturn = 0xff0d;
}  // namespace keysym

struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// The top-level window whose name contains `name`, with its place on the screen.
std::optional<ScreenArea> find_window_area(xcb_connection_t* conn,
                                           xcb_window_t root,
                                           const std::string& name);

// The whole name of the top-level window whose name contains `name` (a page's title with the
// browser's name after it); empty when there is none.
std::string find_window_name(xcb_connection_t* conn, xcb_window_t root, const std::string& name);

// The pixels of `area` of the screen, one 32-bit word each; empty when the server refused.
std::vector<std::uint32_t> screen_pixels(xcb_connection_t* conn,
                                         xcb_window_t root,
                                         ScreenArea area);

// Pixels whose colour moved by more than a little in any channel.
std::size_t changed_pixels(const std::vector<std::uint32_t>& a,
                           const std::vector<std::uint32_t>& b);
// A caret is 1-2 pixels wide and about 20 high; a change of the screen takes more than that.
inline constexpr std::size_t kCaretPixels = 80;

// How long a visible action took: from the input's send to the last change of the pixels of
// `area` on the screen, where a change is more than a few pixels (a blinking caret is not one)
// and the pixels are taken as settled once they stayed the same for `quiet`.
struct Settled {
  double ms = 0;
  bool changed = false;
};
Settled time_until_settled(xcb_connection_t* conn,
                           xcb_window_t root,
                           ScreenArea area,
                           const std::function<double()>& send,
                           std::chrono::milliseconds quiet = std::chrono::milliseconds(1200),
                           std::chrono::milliseconds limit = std::chrono::seconds(8));

// How long until the pixels of `area` first changed by more than a caret after `send` (the
// input's send time it returns); nullopt when they did not within `limit`.
std::optional<double> time_until_changed(xcb_connection_t* conn,
                                         xcb_window_t root,
                                         ScreenArea area,
                                         const std::function<double()>& send,
                                         std::chrono::milliseconds limit = std::chrono::seconds(3));

// Debian's Chromium in its own window on `display`, with a profile of its own, showing `urls`
// as tabs. Ended with the object.
class ChromiumWindow {
 public:
  ChromiumWindow(const std::string& display,
                 const std::vector<std::string>& urls,
                 int width,
                 int height);
  // Its browser process (the wrapper script execs it in place).
  pid_t pid() const { return program_->pid(); }
  const std::filesystem::path& profile() const { return home_.path(); }
  MemoryByKind memory() const { return memory_by_kind(home_.path().string(), -1); }
  // Opens `url` in a new tab in front as a link from another program does: a second start with
  // the same profile hands the address to this one and ends. False when it did not end well.
  bool hand_over(const std::string& url);
  // Asks it to quit and waits a while for it.
  void close();

 private:
  testing::TempDir home_;
  std::string display_;
  std::optional<testing::BrowserProgram> program_;
};

// Runs `arguments` (the program first) with `environment` added to the benchmark's own, until
// it ends; its exit status, or -1 when it did not end by itself within `limit` (it is killed
// then). Unlike a BrowserProgram, its end leaves alone the processes sharing its home folder: a
// second start that hands its addresses to a running browser shares that browser's.
int run_to_exit(const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment,
                std::chrono::seconds limit);

// Writes session.json into the data folder under `home` with the given spaces of `tabs` each
// (the urls built by `url_of(space, tab)`), `active_space` (0-based) active, and the active tab
// of every space at `active_tab`.
void write_session(const std::filesystem::path& home,
                   int spaces,
                   int tabs,
                   const std::function<std::string(int, int)>& url_of,
                   int active_space,
                   int active_tab);

}  // namespace orbitnest::bench
