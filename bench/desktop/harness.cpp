/*
 * Gives desktop benchmarks their tools: an X server with a window manager, browser launches,
 * synthetic input, screen watching and resource readings. Input goes through XTEST and is stamped
 * with epoch_ms, and the screen watchers subtract that stamp from the time of a later capture, so
 * both ends of a latency share the wall clock. Processes are found anew in /proc at each reading,
 * by a marker text in their command lines, and then sorted into kinds or summed. The X server has
 * to be up before the window manager, and input or captures need a live connection to that server.
 */
#include "bench/desktop/harness.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <xcb/xtest.h>

#include "bench/desktop/shared_once.h"
#include "tests/support/engine_loop.h"
#include "tests/support/loopback_port.h"

namespace orbitnest::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The condition is tested before the deadline, so it runs at least once even with a zero limit.
// The limit does not interrupt a slow call to done; it is looked at between calls.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Wall-clock time, so that a stamp taken here can be compared with one from another process on the
// same machine.
double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Asks for the first of the system's averages, the one over the last minute; a failed call gives
// 0, the same as an idle machine.
double load_average() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Sorts the caller's vector in place, so its original order is lost. With an even count it takes
// the upper of the two middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4}, and index 4 / 2 = 2
// gives 3.
double median(std::vector<double>& values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MemoryByKind::total() const {
  double sum = 0;
  for (const auto& [kind, value] : bytes)
    sum += value;
  return sum;
}

// A kind with no processes reads as 0, so callers need not check for it first.
double MemoryByKind::of(const std::string& kind) const {
  const auto found = bytes.find(kind);
  return found == bytes.end() ? 0 : found->second;
}

namespace {

// The value of the --type switch, "browser" without one, and "crashpad" for the crash
// reporter's handlers. Chromium rewrites its children's command lines with spaces between the
// arguments.
std::string process_kind(const std::string& command_line) {
  // /proc/<pid>/cmdline ends each argument with a NUL byte, while a rewritten command line has
  // spaces, so both count as separators.
  const auto separator = [](char c) { return c == '\0' || c == ' '; };
  // The length 2 is needed: without it the string would end at the NUL and only the space would be
  // searched for. Just the program's own path is checked, so a later argument that mentions
  // crashpad does not turn a browser into a crash handler.
  const std::string program =
      command_line.substr(0, command_line.find_first_of(std::string(" \0", 2)));
  if (program.find("crashpad") != std::string::npos)
    return "crashpad";
  std::size_t at = 0;
  while ((at = command_line.find("--type=", at)) != std::string::npos) {
    // The switch counts only at the start of an argument. In "chromium --type=renderer --lang=en"
    // the match follows a space, the value starts 7 characters on, and the result is "renderer"; a
    // "--type=" inside another argument's value is stepped over.
    if (at == 0 || separator(command_line[at - 1])) {
      const std::size_t start = at + 7;
      std::size_t end = start;
      while (end < command_line.size() && !separator(command_line[end]))
        ++end;
      return command_line.substr(start, end - start);
    }
    at += 7;
  }
  return "browser";
}

// The other processes whose command line holds the marker (the engine's, by its data folder),
// with their command lines.
std::vector<std::pair<pid_t, std::string>> engine_command_lines(const std::string& marker,
                                                                pid_t own_process) {
  std::vector<std::pair<pid_t, std::string>> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Process folders in /proc have all-digit names; this also guards the stoi below, which would
    // throw on a name such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = std::stoi(name);
    // The benchmark's own command line may hold the marker too, and own_process is added by the
    // callers themselves, so neither may appear here or it would be counted twice or wrongly.
    if (pid == own_process || pid == ::getpid())
      continue;
    std::string command_line = testing::read_process_file(entry.path() / "cmdline");
    if (command_line.find(marker) != std::string::npos)
      found.emplace_back(pid, std::move(command_line));
  }
  return found;
}

}  // namespace

// Groups memory by process kind, with own_process under "ours" when it is positive. The per-kind
// figures come from shared_once_bytes, while pss and uss are plain sums over the same processes
// for comparison.
MemoryByKind memory_by_kind(const std::string& marker, pid_t own_process) {
  MemoryByKind memory;
  static const bool trace = std::getenv("ORBITNEST_BENCH_TRACE") != nullptr;
  std::vector<std::pair<pid_t, std::string>> processes;
  if (own_process > 0)
    processes.emplace_back(own_process, "ours");
  for (const auto& [pid, command_line] : engine_command_lines(marker, own_process))
    processes.emplace_back(pid, process_kind(command_line));
  std::vector<pid_t> pids;
  for (const auto& [pid, kind] : processes)
    pids.push_back(pid);
  // Needs the whole list of processes in one call, which is why the pids are gathered before
  // anything is summed.
  const std::map<pid_t, double> bytes = shared_once_bytes(pids);
  for (const auto& [pid, kind] : processes) {
    const double pss = pss_bytes(pid);
    const auto found = bytes.find(pid);
    const double own = found == bytes.end() ? 0 : found->second;
    // A process with neither figure, such as one that ended since the listing, is left out of the
    // process counts as well.
    if (pss <= 0 && own <= 0)
      continue;
    if (trace)
      fmt::print(stderr, "  {} {}: {:.1f} MB (PSS {:.1f} MB)\n", kind, pid, own / 1e6, pss / 1e6);
    memory.bytes[kind] += own;
    memory.processes[kind] += 1;
    memory.pss += pss;
    memory.uss += uss_bytes(pid);
  }
  return memory;
}

namespace {

// The processor time a process used so far, in clock ticks; -1 when it is gone.
long long cpu_ticks(pid_t pid) {
  // For "42 (a b) S 1 ..." the text after the last parenthesis and its space starts at "S", which
  // is field 3 of the stat line. Counting from there, user time is field 14 and system time field
  // 15. The search runs from the end because the name itself may contain a closing parenthesis.
  const std::string stat = testing::read_process_file(fmt::format("/proc/{}/stat", pid));
  // The command's name is in parentheses and may hold spaces: the fields count from after it.
  const std::size_t after = stat.rfind(')');
  if (after == std::string::npos)
    return -1;
  std::istringstream fields(stat.substr(after + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14)
      utime = std::stoll(field);
    if (index == 15) {
      stime = std::stoll(field);
      return utime + stime;
    }
  }
  return -1;
}

// Without a thread it reads the main thread, whose id on Linux equals the process id. The kernel
// counts a voluntary switch when a thread gives up the processor by itself, as when it blocks to
// wait, so the count stands for wake-ups. Gives -1 when the status cannot be read.
long voluntary_switches(pid_t pid, pid_t thread = -1) {
  std::ifstream status(fmt::format("/proc/{}/task/{}/status", pid, thread < 0 ? pid : thread));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:"))
      return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

}  // namespace

std::vector<pid_t> processes_of(const std::string& marker, pid_t own_process) {
  std::vector<pid_t> pids;
  if (own_process > 0)
    pids.push_back(own_process);
  for (const auto& [pid, command_line] : engine_command_lines(marker, own_process))
    pids.push_back(pid);
  return pids;
}

// The main process is the one started without a --type switch, which process_kind calls "browser".
// With several such processes the first in /proc's listing order wins.
pid_t engine_browser_process(const std::string& marker, pid_t own_process) {
  for (const auto& [pid, command_line] : engine_command_lines(marker, own_process)) {
    if (process_kind(command_line) == "browser")
      return pid;
  }
  return -1;
}

// Sums over the threads alive now. A thread that ends takes its count with it, so a later reading
// can be lower than an earlier one. A thread that vanishes between the listing and the read is
// skipped, and -1 means that none could be read.
long process_wakes(pid_t pid) {
  std::error_code error;
  long sum = 0;
  bool any = false;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    const long wakes = voluntary_switches(pid, std::stoi(entry.path().filename()));
    if (wakes < 0)
      continue;
    sum += wakes;
    any = true;
  }
  return any ? sum : -1;
}

long main_thread_wakes(pid_t pid) {
  return voluntary_switches(pid);
}

// Blocks for the whole span. The processor share covers own_process and the marked processes
// together, while the wake-ups are those of main_process's main thread alone.
IdleReading read_idle(const std::string& marker,
                      pid_t own_process,
                      pid_t main_process,
                      std::chrono::seconds span) {
  std::map<pid_t, long long> before;
  for (pid_t pid : processes_of(marker, own_process))
    before[pid] = cpu_ticks(pid);
  const long wakes_before = voluntary_switches(main_process);
  const auto start = Clock::now();
  std::this_thread::sleep_for(span);
  // The sleep may overrun, so the rates divide by the time that really passed and not by span.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long wakes_after = voluntary_switches(main_process);
  long long ticks = 0;
  // A process that started meanwhile counts whole; one that ended is lost with its last ticks.
  for (pid_t pid : processes_of(marker, own_process)) {
    const long long now = cpu_ticks(pid);
    const auto earlier = before.find(pid);
    if (now >= 0)
      ticks += now - (earlier != before.end() && earlier->second >= 0 ? earlier->second : 0);
  }
  IdleReading reading;
  // When either reading failed, the field keeps its initial value, since a difference with -1
  // would mean nothing.
  if (wakes_before >= 0 && wakes_after >= 0)
    reading.main_thread_wakes_per_second = (wakes_after - wakes_before) / seconds;
  // At 100 ticks a second, 50 ticks over 10 seconds give 100 * 50 / 100 / 10 = 5 percent. The base
  // is one core, so several busy processes can add up to more than 100.
  reading.cpu_percent_of_core =
      100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
  return reading;
}

// A folder counts only if it holds library/functions.html, so an empty or partial package is
// passed over. The unversioned python3 folder is tried first, and an empty path means that none
// was found.
fs::path documentation_folder() {
  std::vector<fs::path> candidates = {"/usr/share/doc/python3/html"};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/doc", error)) {
    if (entry.path().filename().string().starts_with("python3."))
      candidates.push_back(entry.path() / "html");
  }
  for (const fs::path& folder : candidates) {
    if (fs::exists(folder / "library" / "functions.html", error))
      return folder;
  }
  return {};
}

void serve_folder(testing::HttpTestServer& server, const fs::path& folder) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css"},
      {".js", "text/javascript"},            {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"},                {".json", "application/json"}};
  // The handler runs after this function has returned, so it keeps its own copy of the folder; the
  // type table is static and needs no capture.
  server.set_fallback([folder](const testing::RecordedRequest& request) {
    // The leading slash has to go, because joining an absolute path would replace the folder
    // instead of extending it. Normalizing folds inner steps: "/a/../b.html" becomes "b.html",
    // while "/../b.html" keeps its leading ".." and gets a 404, as "/" does with its empty path.
    const fs::path relative = fs::path(request.path()).relative_path().lexically_normal();
    if (relative.empty() || *relative.begin() == "..")
      return testing::ScriptedResponse::text("not found", 404);
    std::ifstream in(folder / relative, std::ios::binary);
    if (!in)
      return testing::ScriptedResponse::text("not found", 404);
    testing::ScriptedResponse response;
    response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto type = kTypes.find(relative.extension().string());
    response.headers = {
        {"content-type", type == kTypes.end() ? "application/octet-stream" : type->second}};
    return response;
  });
}

pid_t start_window_manager(const testing::Xvfb& x, std::string& why) {
  // Checked before the fork because a failed exec happens in the child, which could not fill in
  // why.
  if (::access("/usr/bin/openbox", X_OK) != 0) {
    why = "openbox is not installed";
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its messages go with the benchmark's own diagnostics: standard output carries the
    // figures, which may be asked for as JSON.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // It names itself on the root window as it takes the screen; it manages a moment later.
  const bool managing = eventually(
      [&] {
        // xprop prints "window id" for this property once a window manager has set it, and a "not
        // found" message until then.
        return x.run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
               std::string::npos;
      },
      20s);
  if (!managing) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    why = "openbox did not take the screen";
    return -1;
  }
  std::this_thread::sleep_for(1s);
  return pid;
}

// On success both x and window_manager are set, and the caller ends the manager with
// stop_window_manager. If the manager fails, the server is dropped again and window_manager is
// left at -1, so no half-started pair remains.
bool start_managed_x_server(std::optional<testing::Xvfb>& x, pid_t& window_manager, int width,
                            int height, std::string& why) {
  auto started = testing::Xvfb::start(width, height, why);
  if (!started)
    return false;
  x.emplace(std::move(*started));
  window_manager = start_window_manager(*x, why);
  if (window_manager < 0) {
    x.reset();
    return false;
  }
  return true;
}

void stop_window_manager(pid_t window_manager) {
  // The guard matters because kill treats 0 and -1 as groups: 0 would signal the benchmark's own
  // process group and -1 every process it may signal.
  if (window_manager > 0) {
    ::kill(window_manager, SIGTERM);
    ::waitpid(window_manager, nullptr, 0);
  }
}

// A failed connection or mapping request leaves the keycode table empty, so lookups give 0.
XInput::XInput(const std::string& display) {
  conn_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(conn_))
    return;
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  root_ = xcb_setup_roots_iterator(setup).data->root;
  const std::uint8_t first = setup->min_keycode;
  // X keycodes lie within 8 to 255, so the count is at most 248 and fits in a byte.
  const std::uint8_t count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping =
      xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, first, count), nullptr);
  if (mapping == nullptr)
    return;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
  const int per = mapping->keysyms_per_keycode;
  for (int code = 0; code < count; ++code) {
    for (int column = 0; column < per; ++column) {
      // The mapping is a table with one row of per symbols for each keycode. With 7 columns and a
      // first keycode of 8, row 2, column 1 is entry 15 and belongs to keycode 10.
      const std::uint32_t sym = syms[code * per + column];
      // A zero symbol marks an unused column. The lowest keycode wins when a symbol is on several
      // keys. The column is not kept, so a shifted symbol gives just its key, and the caller has
      // to add Shift to the chord.
      if (sym != 0)
        keycodes_.try_emplace(sym, static_cast<std::uint8_t>(first + code));
    }
  }
  std::free(mapping);
}

XInput::~XInput() {
  // xcb_connect returns a connection object even on failure, and that object must be released here
  // too.
  xcb_disconnect(conn_);
}

// 0 means that no key carries the symbol; real keycodes start at 8.
std::uint8_t XInput::keycode_of(std::uint32_t keysym) const {
  const auto found = keycodes_.find(keysym);
  return found == keycodes_.end() ? 0 : found->second;
}

// Only queues the event; a flush or sync has to follow. For motion, detail 0 makes the coordinates
// absolute, counted from the given root window.
void XInput::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
  xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME,
                      type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 0);
}

void XInput::move_to(int x, int y) {
  fake(XCB_MOTION_NOTIFY, 0, x, y);
  xcb_flush(conn_);
}

// The focus itself is not used. The server handles a connection's requests in order, so its reply
// proves that it has processed the input queued before; it says nothing about whether the clicked
// program has reacted.
void XInput::sync() {
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

double XInput::click(std::uint8_t button) {
  fake(XCB_BUTTON_PRESS, button);
  fake(XCB_BUTTON_RELEASE, button);
  // Taken before the flush, so the time to hand the events to the server is part of the measured
  // latency.
  const double sent = epoch_ms();
  xcb_flush(conn_);
  return sent;
}

double XInput::click_at(int x, int y, std::uint8_t button) {
  fake(XCB_MOTION_NOTIFY, 0, x, y);
  // The pointer has to have arrived before the stamp is taken, or the cost of the move would count
  // towards the click.
  sync();
  const double sent = epoch_ms();
  fake(XCB_BUTTON_PRESS, button);
  sync();
  fake(XCB_BUTTON_RELEASE, button);
  sync();
  return sent;
}

// Keys go down in the given order and up in reverse, so modifiers come first in the list: Control
// then T presses Control, presses T, releases T, releases Control.
double XInput::chord(const std::vector<std::uint32_t>& keysyms) {
  for (std::uint32_t sym : keysyms)
    fake(XCB_KEY_PRESS, keycode_of(sym));
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
    fake(XCB_KEY_RELEASE, keycode_of(*it));
  const double sent = epoch_ms();
  xcb_flush(conn_);
  return sent;
}

namespace {

std::string window_name(xcb_connection_t* conn,
                        xcb_window_t window,
                        xcb_atom_t net_wm_name,
                        xcb_atom_t utf8) {
  // The UTF-8 title is preferred, and the older WM_NAME is read when that is missing or empty. A
  // property of another type than the one asked for comes back without a value. The length 1024
  // counts 4-byte units, so up to 4096 bytes are read.
  std::string name;
  for (const auto& [atom, type] :
       {std::pair{net_wm_name, utf8},
        std::pair<xcb_atom_t, xcb_atom_t>{XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, window, atom, type, 0, 1024), nullptr);
    if (reply != nullptr) {
      name.append(static_cast<const char*>(xcb_get_property_value(reply)),
                  static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
    }
    if (!name.empty())
      break;
  }
  return name;
}

xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
  // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE stands for
  // a failed request.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The viewable windows under `parent` whose names (or whose children's, for a window manager's
// frames) contain `name`, deepest match first.
std::optional<xcb_window_t> named_window(xcb_connection_t* conn,
                                         xcb_window_t parent,
                                         const std::string& name,
                                         xcb_atom_t net_wm_name,
                                         xcb_atom_t utf8,
                                         int depth) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, parent), nullptr);
  if (tree == nullptr)
    return std::nullopt;
  std::optional<xcb_window_t> found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  // Topmost first.
  for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && !found; --i) {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        conn, xcb_get_window_attributes(conn, children[i]), nullptr);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable)
      continue;
    // A window's own name is tested before its children's, so a frame that carries the title is
    // returned instead of the window inside it. The depth limits the descent: with 1, the search
    // covers the parent's children and grandchildren.
    if (window_name(conn, children[i], net_wm_name, utf8).find(name) != std::string::npos)
      found = children[i];
    else if (depth > 0)
      found = named_window(conn, children[i], name, net_wm_name, utf8, depth - 1);
  }
  std::free(tree);
  return found;
}

}  // namespace

std::optional<ScreenArea> find_window_area(xcb_connection_t* conn,
                                           xcb_window_t root,
                                           const std::string& name) {
  const auto window =
      named_window(conn, root, name, intern(conn, "_NET_WM_NAME"), intern(conn, "UTF8_STRING"), 1);
  if (!window)
    return std::nullopt;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(conn, xcb_get_geometry(conn, *window), nullptr);
  // Geometry gives a position relative to the parent, which under a window manager may be a frame,
  // so the window's origin is translated to the root: a window at 1,20 in a borderless frame at
  // 100,50 lies at 101,70. Either reply is missing if the window closed meanwhile, and then there
  // is no area.
  xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
      conn, xcb_translate_coordinates(conn, *window, root, 0, 0), nullptr);
  std::optional<ScreenArea> area;
  if (geometry != nullptr && place != nullptr)
    area = ScreenArea{place->dst_x, place->dst_y, geometry->width, geometry->height};
  std::free(geometry);
  std::free(place);
  return area;
}

// Turns a part of a title into the full current title. The title is read again after the search,
// so one that changes in between may no longer contain name.
std::string find_window_name(xcb_connection_t* conn, xcb_window_t root, const std::string& name) {
  const xcb_atom_t net_wm_name = intern(conn, "_NET_WM_NAME");
  const xcb_atom_t utf8 = intern(conn, "UTF8_STRING");
  const auto window = named_window(conn, root, name, net_wm_name, utf8, 1);
  return window ? window_name(conn, *window, net_wm_name, utf8) : std::string();
}

std::vector<std::uint32_t> screen_pixels(xcb_connection_t* conn,
                                         xcb_window_t root,
                                         ScreenArea area) {
  // Reads from the root window, so the capture shows what is on the screen there, including other
  // windows on top. The server refuses an area that reaches outside the screen, and the result is
  // then empty.
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      conn,
      xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area.x),
                    static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                    static_cast<uint16_t>(area.height), ~0u),
      nullptr);
  std::vector<std::uint32_t> pixels;
  if (image != nullptr) {
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    pixels.assign(data, data + xcb_get_image_data_length(image) / 4);
    std::free(image);
  }
  return pixels;
}

std::size_t changed_pixels(const std::vector<std::uint32_t>& a,
                           const std::vector<std::uint32_t>& b) {
  // Images of different sizes have no matching pixels, so the larger one counts as changed in
  // full; this also covers an empty capture against a filled one.
  if (a.size() != b.size())
    return std::max(a.size(), b.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i])
      continue;
    // Compares the three low bytes one by one and ignores the top byte. A difference of 12 is
    // tolerated: 0x10 against 0x1c is unchanged, 0x10 against 0x1d is a change. The break counts a
    // pixel once however many of its bytes differ.
    for (int shift = 0; shift < 24; shift += 8) {
      const int x = static_cast<int>((a[i] >> shift) & 0xff);
      const int y = static_cast<int>((b[i] >> shift) & 0xff);
      if (std::abs(x - y) > 12) {
        ++changed;
        break;
      }
    }
  }
  return changed;
}

// Reports when the last visible change was seen, not when the quiet period ended: with changes at
// 40 and 180 ms and a quiet of 300 ms, it returns 180 at about 480 ms. The send callback has to
// return an epoch_ms stamp. Without a change it runs to the limit and leaves changed unset.
Settled time_until_settled(xcb_connection_t* conn,
                           xcb_window_t root,
                           ScreenArea area,
                           const std::function<double()>& send,
                           std::chrono::milliseconds quiet,
                           std::chrono::milliseconds limit) {
  static const bool trace = std::getenv("ORBITNEST_BENCH_TRACE") != nullptr;
  // Captured before the input goes out, or a fast reaction would already be in the reference and
  // go unseen.
  std::vector<std::uint32_t> reference = screen_pixels(conn, root, area);
  const double sent = send();
  Settled settled;
  const auto start = Clock::now();
  auto last_change = start;
  while (Clock::now() - start < limit) {
    std::vector<std::uint32_t> now = screen_pixels(conn, root, area);
    const double at = epoch_ms();
    const std::size_t changed = changed_pixels(now, reference);
    if (trace && changed > 0)
      fmt::print(stderr, "  +{:.0f} ms: {} pixels changed\n", at - sent, changed);
    if (changed > kCaretPixels) {
      // Each larger change becomes the new reference, so the next comparison looks for further
      // movement. Changes of up to kCaretPixels, such as a blinking caret, leave the reference
      // alone and do not restart the quiet period.
      reference = std::move(now);
      settled.ms = at - sent;
      settled.changed = true;
      last_change = Clock::now();
    } else if (settled.changed && Clock::now() - last_change >= quiet) {
      break;
    }
  }
  return settled;
}

// Keeps the first reference throughout and returns at the first change above kCaretPixels, so it
// measures the first reaction where time_until_settled measures the last.
std::optional<double> time_until_changed(xcb_connection_t* conn,
                                         xcb_window_t root,
                                         ScreenArea area,
                                         const std::function<double()>& send,
                                         std::chrono::milliseconds limit) {
  const std::vector<std::uint32_t> reference = screen_pixels(conn, root, area);
  const double sent = send();
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    const std::vector<std::uint32_t> now = screen_pixels(conn, root, area);
    const double at = epoch_ms();
    if (changed_pixels(now, reference) > kCaretPixels)
      return at - sent;
  }
  return std::nullopt;
}

ChromiumWindow::ChromiumWindow(const std::string& display,
                               const std::vector<std::string>& urls,
                               int width,
                               int height)
    : display_(display) {
  // The profile lives in this object's own home folder, so the window starts without the user's
  // settings, and hand_over can name the same profile again.
  std::vector<std::string> arguments = {"--user-data-dir=" + (home_.path() / "profile").string(),
                                        "--no-first-run",
                                        "--no-default-browser-check",
                                        "--no-sandbox",
                                        "--password-store=basic",
                                        fmt::format("--window-size={},{}", width, height),
                                        "--window-position=0,0"};
  arguments.insert(arguments.end(), urls.begin(), urls.end());
  program_.emplace("/usr/bin/chromium", home_.path(), testing::free_loopback_port(), arguments,
                   std::vector<std::pair<std::string, std::string>>{{"DISPLAY", display}});
}

// A second Chromium started on a profile already in use passes its address to the running one and
// exits, so exit code 0 means the handover worked. One that stays running is ended after 30
// seconds and counts as failed.
bool ChromiumWindow::hand_over(const std::string& url) {
  return run_to_exit({"/usr/bin/chromium", "--user-data-dir=" + (home_.path() / "profile").string(),
                      "--no-sandbox", url},
                     {{"HOME", home_.path().string()}, {"DISPLAY", display_}}, 30s) == 0;
}

// Returns the program's exit code, or -1 for an empty command, a failed fork, death by a signal or
// a timeout. The first argument has to be a path, since execv does not search PATH; a program that
// cannot be started shows as 127.
int run_to_exit(const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment,
                std::chrono::seconds limit) {
  if (arguments.empty())
    return -1;
  const pid_t pid = ::fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    // Its output would mix with the benchmark's table.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // Adds to the inherited environment and replaces variables that are already set.
    for (const auto& [name, value] : environment)
      ::setenv(name.c_str(), value.c_str(), 1);
    // execv takes writable strings, so the pointers refer to copies, which are complete before the
    // first pointer is taken.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    // Polled without blocking so that the deadline can be checked; the same call also reaps the
    // child, so no zombie is left.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

void ChromiumWindow::close() {
  ::kill(program_->pid(), SIGTERM);
  program_->wait_for_exit(20s);
}

// The space and tab numbers passed in count from 0, while the ids and titles written count from 1:
// active_space 1 gives active_space_id 2. The active_tab index is written unchanged for each
// space. Addresses from url_of go in as they are, so they must not contain quotes or backslashes.
void write_session(const fs::path& home,
                   int spaces,
                   int tabs,
                   const std::function<std::string(int, int)>& url_of,
                   int active_space,
                   int active_tab) {
  std::string json = "{\"spaces\":[";
  for (int space = 0; space < spaces; ++space) {
    // Doubled braces are fmt's way to write a single literal brace.
    json += fmt::format("{}{{\"id\":{},\"name\":\"Space {}\",\"active_tab_index\":{},\"tabs\":[",
                        space == 0 ? "" : ",", space + 1, space + 1, active_tab);
    for (int tab = 0; tab < tabs; ++tab) {
      json += fmt::format("{}{{\"url\":\"{}\",\"title\":\"Tab {} of space {}\"}}",
                          tab == 0 ? "" : ",", url_of(space, tab), tab + 1, space + 1);
    }
    json += "]}";
  }
  json += fmt::format("],\"active_space_id\":{}}}", active_space + 1);
  const fs::path folder = home / ".local/share/orbitnest";
  fs::create_directories(folder);
  testing::write_file(folder / "session.json", json);
}

}  // namespace orbitnest::bench
