#include "tests/support/desktop_journey.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include "platform/http/http.h"
#include "tests/support/engine_loop.h"
#include "tests/support/loopback_port.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::testing {

using namespace std::chrono_literals;

bool near_colour(uint32_t pixel, uint32_t rgb) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((rgb >> shift) & 0xFF);
    if (std::abs(a - b) > 24)
      return false;
  }
  return true;
}

bool dark(uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) < 90 && ((pixel >> 8) & 0xFF) < 90 && (pixel & 0xFF) < 90;
}

Box find_colour(const appkit::draw::Bitmap& screen, uint32_t rgb) {
  return box_around(screen.width, screen.height, 0,
                    [&](int x, int y) { return near_colour(screen.at(x, y), rgb); });
}

Box changed_between(const appkit::draw::Bitmap& before, const appkit::draw::Bitmap& after,
                    int top) {
  if (before.width != after.width || before.height != after.height)
    return Box{after.width, after.height, -1, -1};
  return box_around(after.width, after.height, top, [&](int x, int y) {
    return !near_colour(before.at(x, y), after.at(x, y) & 0xFFFFFF);
  });
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  return poll_until(done, limit, 100ms);
}

ScriptedResponse html(std::string body) {
  ScriptedResponse page;
  page.headers = {{"content-type", "text/html"}};
  page.body = std::move(body);
  return page;
}

std::string block_page(const std::string& title, uint32_t colour) {
  return fmt::format(
      "<!doctype html><title>{}</title><style>body{{margin:0;background:#fff}}"
      "#b{{position:absolute;left:40px;top:40px;width:200px;height:120px;"
      "background:#{:06X}}}input{{position:absolute;left:40px;top:200px}}</style>"
      "<div id=b></div><input id=i "
      "oninput=\"report('/typed?' + encodeURIComponent(this.value))\">"
      "<script>{}document.onvisibilitychange = () => report('/shown?' + "
      "location.pathname.slice(1) + '=' + document.visibilityState)</script>",
      title, colour, kInOrderReports);
}

std::size_t times_requested(const HttpTestServer& server, const std::string& path) {
  std::size_t times = 0;
  for (const auto& request : server.requests()) {
    if (request.path() == path)
      ++times;
  }
  return times;
}

std::string last_typed(const HttpTestServer& server) {
  std::string typed;
  for (const auto& request : server.requests()) {
    if (request.target.starts_with("/typed?"))
      typed = request.target.substr(7);
  }
  return typed;
}

bool requested(const HttpTestServer& server, const std::string& path) {
  return times_requested(server, path) > 0;
}

bool requested_target(const HttpTestServer& server, const std::string& target) {
  for (const auto& request : server.requests()) {
    if (request.target == target)
      return true;
  }
  return false;
}

std::string requested_targets(const HttpTestServer& server) {
  std::string targets;
  for (const auto& request : server.requests())
    targets += request.target + "\n";
  return targets;
}

DesktopJourney::~DesktopJourney() {
  program.reset();
  if (window_manager > 0) {
    ::kill(window_manager, SIGTERM);
    waitpid(window_manager, nullptr, 0);
  }
}

bool DesktopJourney::start(std::string& why) {
  auto started = Xvfb::start(1600, 1000, why);
  if (!started)
    return false;
  screen.emplace(std::move(*started));
  return true;
}

namespace {

// Maps a small window on the display and waits until a window manager puts it into a frame,
// mapping it again while the manager may still be starting (the first ask can be lost then).
bool frames_a_window(const std::string& display) {
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const xcb_window_t probe = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const auto in_frame = [&] {
    auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, probe), nullptr);
    const bool framed = tree != nullptr && tree->parent != screen->root;
    std::free(tree);
    return framed;
  };
  bool framed = false;
  for (int attempt = 0; attempt < 20 && !framed; ++attempt) {
    xcb_unmap_window(conn, probe);
    xcb_map_window(conn, probe);
    xcb_flush(conn);
    framed = eventually(in_frame, 3s);
  }
  xcb_destroy_window(conn, probe);
  xcb_flush(conn);
  xcb_disconnect(conn);
  return framed;
}

}  // namespace

bool DesktopJourney::start_window_manager(std::string& why) {
  if (access("/usr/bin/openbox", X_OK) != 0) {
    why = "openbox is not installed";
    return false;
  }
  const std::string display = screen->display();
  window_manager = fork();
  if (window_manager == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  // A window manager names itself on the root's _NET_SUPPORTING_WM_CHECK as it takes the screen,
  // before it has read its settings and begun to manage: a window mapped meanwhile may never be
  // shown. It manages once it frames a window of the journey's own.
  const bool managing = eventually(
      [&] {
        return screen->run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
               std::string::npos;
      },
      20s);
  if (!managing || !frames_a_window(display)) {
    why = "openbox did not take the screen";
    return false;
  }
  return true;
}

void DesktopJourney::run_program(const std::string& path,
                                 std::vector<std::pair<std::string, std::string>> environment,
                                 std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "--url=" + server.url(path));
  start_program_with(std::move(arguments), std::move(environment));
}

void DesktopJourney::run_program_opening(const std::string& path) {
  start_program_with({server.url(path)}, {});
}

void DesktopJourney::start_program_with(
    std::vector<std::string> arguments,
    std::vector<std::pair<std::string, std::string>> environment) {
  environment.insert(environment.begin(),
                     {{"DISPLAY", screen->display()}, {"ORBITNEST_HEADLESS", "0"}});
  devtools_port = free_loopback_port();
  program.emplace(ORBITNEST_BROWSER_PROGRAM, home.path(), devtools_port, std::move(arguments),
                  std::move(environment));
}

std::string DesktopJourney::search(const std::string& arguments) const {
  // xdotool walks the window tree and gives up at the first window that went away meanwhile (a
  // menu closing, the engine's windows coming and going), printing nothing it found: it looks
  // again.
  std::string found;
  for (int attempt = 0; attempt < 10; ++attempt) {
    found = screen->run("xdotool search " + arguments + " 2>&1");
    if (found.find("X Error") == std::string::npos)
      return found;
  }
  return {};
}

bool DesktopJourney::window_titled(const std::string& title) const {
  return !search("--name '" + title + "'").empty();
}

bool DesktopJourney::browser_window_titled(const std::string& title) const {
  return search("--class '^orbitnest$' getwindowname %@").find(title) != std::string::npos;
}

bool DesktopJourney::keyboard_in(const std::string& title) const {
  return screen->run("xdotool getwindowfocus getwindowname 2>/dev/null").find(title) !=
         std::string::npos;
}

pid_t DesktopJourney::engine_browser_process() const {
  const std::vector<pid_t> children = processes_mentioning(std::string_view("--type="));
  const std::vector<pid_t> of_the_profile = processes_mentioning(std::string_view(home.path().string()));
  for (pid_t process : processes_mentioning(std::string_view("--remote-debugging-pipe"))) {
    if (std::ranges::find(of_the_profile, process) != of_the_profile.end() &&
        std::ranges::find(children, process) == children.end())
      return process;
  }
  return -1;
}

std::string DesktopJourney::keyboard_holder() const {
  return screen->run("xdotool getwindowfocus -f getwindowname 2>&1");
}

std::vector<std::string> DesktopJourney::browser_windows() const {
  std::vector<std::string> windows;
  std::istringstream ids(search("--class '^orbitnest$'"));
  for (std::string id; std::getline(ids, id);) {
    if (!id.empty())
      windows.push_back(id);
  }
  return windows;
}

std::string DesktopJourney::engine_window_titled(const std::string& title) const {
  std::istringstream ids(search("--classname '^chromium \\('"));
  for (std::string id; std::getline(ids, id);) {
    if (screen->run("xdotool getwindowname " + id).find(title) != std::string::npos)
      return id;
  }
  return {};
}

WindowGeometry DesktopJourney::geometry(const std::string& window) const {
  const std::string shell = screen->run("xdotool getwindowgeometry --shell " + window);
  const auto value = [&](const std::string& name) {
    const auto at = shell.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + name.size() + 1);
  };
  return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

bool DesktopJourney::place(const std::string& window, int width, int height) const {
  run(fmt::format("xdotool windowsize {0} {1} {2} windowmove {0} 0 0", window, width, height));
  return eventually([&] {
    const WindowGeometry at = geometry(window);
    return at.width == width && at.height == height;
  });
}

Box DesktopJourney::block(uint32_t colour, int min_width, int min_height) const {
  Box found;
  const bool shown = eventually([&] {
    found = find_colour(screen->capture(), colour);
    return !found.empty() && found.width() >= min_width && found.height() >= min_height;
  });
  // What was on the screen instead is the first thing anyone looking into it asks.
  if (!shown)
    std::cerr << "the page's block never showed; the windows:\n"
              << screen->run("xwininfo -root -tree 2>&1 | grep -v '(has no name): ()  1x1+0+0'");
  return found;
}

std::string DesktopJourney::clipboard() const {
  return screen->run(fmt::format("timeout {} xclip -selection clipboard -o 2>/dev/null",
                                 scaled(10s).count() / 1000));
}

void DesktopJourney::quit() {
  if (program)
    ::kill(program->pid(), SIGTERM);
}

void DesktopJourneys::SetUp() {
  std::string why;
  if (!journey.start(why))
    GTEST_SKIP() << why;
}

void DesktopJourneys::TearDown() {
  if (!journey.program)
    return;
  // A journey that failed says what the screen held, where the program's threads were, which of
  // the engine's processes ran and what the pages asked for: whether the program stalled, lost
  // its engine or only drew late.
  if (HasFailure()) {
    std::cerr << "the windows at the failure:\n"
              << journey.screen->run("xwininfo -root -tree 2>&1 | grep -v '(has no name)'")
              << "the program's threads (name, state, where it waits):\n"
              << journey.screen->run(fmt::format(
                     "cd / && for t in /proc/{}/task/*; do echo \"  $(cat $t/comm)"
                     " $(cut -d' ' -f3 $t/stat) $(cat $t/wchan)\"; done 2>&1",
                     journey.program->pid()))
              << "the engine's processes:\n";
    for (const std::string& process : processes_mentioning(journey.home.path().string()))
      std::cerr << "  " << process.substr(0, 160) << "\n";
    std::cerr << "asked of the server:\n" << requested_targets(journey.server);
  }
  journey.quit();
  EXPECT_EQ(journey.program->wait_for_exit(60s), 0);
}

bool DesktopJourneys::start_managed(const std::string& path) {
  if (!journey.start_window_manager(skip_reason))
    return false;
  journey.run_program(path);
  return true;
}

Result<std::vector<json::Value>> engine_targets(std::uint16_t port) {
  using namespace std::chrono_literals;
  auto listed = http::get(fmt::format("http://127.0.0.1:{}/json/list", port), {}, scaled(5s));
  if (!listed)
    return listed.error();
  if (!listed->is_success())
    return Error(fmt::format("the DevTools port answered {}", listed->status));
  const auto list = json::Value::parse(listed->body, nullptr, false);
  if (!list.is_array())
    return Error("the DevTools port's list is not a list: " + listed->body.substr(0, 200));
  return std::vector<json::Value>(list.begin(), list.end());
}

std::string print_dialog_targets(std::uint16_t port) {
  auto targets = engine_targets(port);
  if (!targets)
    return "the targets could not be listed: " + targets.error().message();
  std::string found;
  for (const json::Value& target : *targets) {
    const std::string url = target.value("url", std::string());
    if (url.starts_with("chrome://print") || url.starts_with("chrome-untrusted://print"))
      found += target.value("type", std::string()) + " " + url + "\n";
  }
  return found;
}

}  // namespace orbitnest::testing
