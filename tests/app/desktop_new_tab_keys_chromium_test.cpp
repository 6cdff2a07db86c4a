// Journeys of the keys a person types straight after a command that moves the keyboard, on the
// desktop under a window manager with the engine's own windows: an address typed a tenth of a
// second after Ctrl+T, Ctrl+L or a click into the omnibar reaches the omnibar whole and loads,
// also beside busy loops on every core; and no window of the engine's shows on the screen by
// itself while new tabs open (a window manager would frame it and give it the keyboard); an
// address typed as a late engine shows the new tab (and, with no window manager, takes the
// keyboard for its window) reaches the omnibar whole; and a command typed right after Ctrl+K
// from a page's field reaches the palette Ctrl+K opens.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::block_page;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested;

// The engine's page windows carry their profile in their class's instance name.
constexpr std::string_view kEngineInstance = "chromium (";

// Watches the screen's top-level windows from a connection of its own and remembers every
// window of the engine's pages that was viewable there, by itself or in a window manager's frame.
class EngineWindowsOnScreen {
 public:
  explicit EngineWindowsOnScreen(const std::string& display)
      : conn_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(conn_) == 0) {
      root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
      watcher_ = std::thread([this] { watch(); });
    }
  }
  ~EngineWindowsOnScreen() {
    stop_ = true;
    if (watcher_.joinable())
      watcher_.join();
    xcb_disconnect(conn_);
  }
  EngineWindowsOnScreen(const EngineWindowsOnScreen&) = delete;
  EngineWindowsOnScreen& operator=(const EngineWindowsOnScreen&) = delete;

  bool watching() const { return root_ != 0; }
  // The titles of the engine's windows seen on the screen so far.
  std::set<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void watch() {
    while (!stop_) {
      look();
      std::this_thread::sleep_for(10ms);
    }
  }

  std::vector<xcb_window_t> children_of(xcb_window_t window) {
    std::vector<xcb_window_t> children;
    auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
    if (tree != nullptr) {
      const xcb_window_t* ids = xcb_query_tree_children(tree);
      children.assign(ids, ids + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    return children;
  }

  // The window's class instance and title when it is one of the engine's page windows.
  bool engine_window(xcb_window_t window, std::string& title) {
    const auto class_cookie =
        xcb_get_property(conn_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    const auto name_cookie =
        xcb_get_property(conn_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256);
    auto* klass = xcb_get_property_reply(conn_, class_cookie, nullptr);
    auto* name = xcb_get_property_reply(conn_, name_cookie, nullptr);
    const auto text = [](xcb_get_property_reply_t* reply) {
      return reply != nullptr && reply->format == 8
                 ? std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                               static_cast<std::size_t>(xcb_get_property_value_length(reply)))
                 : std::string();
    };
    const bool engine = text(klass).starts_with(kEngineInstance);
    title = text(name);
    std::free(klass);
    std::free(name);
    return engine;
  }

  void look() {
    const std::vector<xcb_window_t> tops = children_of(root_);
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (xcb_window_t top : tops)
      asked.push_back(xcb_get_window_attributes(conn_, top));
    for (std::size_t i = 0; i < tops.size(); ++i) {
      auto* attributes = xcb_get_window_attributes_reply(conn_, asked[i], nullptr);
      const bool viewable =
          attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (!viewable)
        continue;
      // The window itself, or the client in a window manager's frame.
      std::vector<xcb_window_t> looked_at = {tops[i]};
      for (xcb_window_t inside : children_of(tops[i]))
        looked_at.push_back(inside);
      for (xcb_window_t window : looked_at) {
        std::string title;
        if (engine_window(window, title)) {
          std::lock_guard lock(mutex_);
          seen_.insert(fmt::format("{:#x} \"{}\"", window, title));
        }
      }
    }
  }

  xcb_connection_t* conn_;
  xcb_window_t root_ = 0;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
  mutable std::mutex mutex_;
  std::set<std::string> seen_;
};

// A busy loop on every core while it lives: a machine loaded as a person's may be.
class BusyCores {
 public:
  BusyCores() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < std::max(cores, 1L); ++i) {
      const pid_t child = fork();
      if (child == 0) {
        volatile unsigned long spins = 0;
        for (;;)
          spins = spins + 1;
      }
      if (child > 0)
        children_.push_back(child);
    }
  }
  ~BusyCores() {
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> children_;
};

class DesktopNewTabKeys : public testing::DesktopJourneys {
 protected:
  // The program under the window manager, each typed address a page of its own.
  bool start(const std::vector<std::string>& paths) {
    journey.server.on("/first.html", html(block_page("First Page", kBlockColour)));
    for (const std::string& path : paths)
      journey.server.on(path, html(block_page("Typed " + path, kBlockColour)));
    if (!start_managed("/first.html"))
      return false;
    EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                           testing::kFirstPageShown));
    return true;
  }

  // `command` (xdotool's words), then the address of `path` typed a tenth of a second later at
  // 60 ms a key, in one run of xdotool so nothing of the test comes between them, and Return.
  // True once the server was asked for exactly that path.
  bool typed_after(const std::string& command, const std::string& path) {
    journey.run(fmt::format("xdotool {} sleep 0.1 type --delay 60 '{}'", command,
                            journey.server.url(path).substr(std::strlen("http://"))));
    journey.run("xdotool key Return");
    return eventually([&] { return requested(journey.server, path); });
  }

  // Where the page's block is now (the page of the active tab), clicked to give the page the
  // keyboard: the command after it has to take it from there.
  testing::Box click_into_page() {
    const testing::Box block = journey.block(kBlockColour, 150, 90);
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1",
                            (block.left + block.right) / 2, (block.top + block.bottom) / 2));
    return block;
  }

  std::string lost(const std::string& path) const {
    // The pages' addresses say what the omnibar took instead.
    std::string pages;
    if (const auto targets = testing::engine_targets(journey.devtools_port); targets) {
      for (const auto& target : *targets)
        if (target.value("type", "") == "page")
          pages += target.value("url", "") + "\n";
    }
    return fmt::format(
        "{} never loaded; the server was asked for:\n{}the pages are at:\n{}the keyboard is on: {}",
        path, testing::requested_targets(journey.server), pages, journey.keyboard_holder());
  }

  static std::string seen_text(const EngineWindowsOnScreen& screen) {
    std::string text;
    for (const std::string& window : screen.seen())
      text += window + " ";
    return text.empty() ? "none" : text;
  }

  // Ten addresses, each typed right after Ctrl+T; no engine window shows meanwhile.
  void ten_new_tabs(const std::string& prefix) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 10; ++i)
      paths.push_back(fmt::format("/{}{}.html", prefix, i));
    if (!start(paths))
      GTEST_SKIP() << skip_reason;
    EngineWindowsOnScreen screen(journey.screen->display());
    ASSERT_TRUE(screen.watching());
    for (const std::string& path : paths) {
      ASSERT_TRUE(typed_after("key ctrl+t", path))
          << lost(path) << "\nengine windows seen on the screen: " << seen_text(screen);
    }
    EXPECT_EQ(screen.seen(), std::set<std::string>{}) << "engine windows showed on the screen";
  }
};

TEST_F(DesktopNewTabKeys, TenAddressesTypedRightAfterCtrlTAllLoad) {
  ten_new_tabs("quiet");
}

TEST_F(DesktopNewTabKeys, TenAddressesTypedRightAfterCtrlTAllLoadBesideBusyCores) {
  BusyCores busy;
  ten_new_tabs("busy");
}

TEST_F(DesktopNewTabKeys, AnAddressTypedRightAfterCtrlLOrAClickInTheOmnibarLoads) {
  const std::vector<std::string> paths = {"/ctrl-l-1.html", "/ctrl-l-2.html", "/click-1.html",
                                          "/click-2.html"};
  if (!start(paths))
    GTEST_SKIP() << skip_reason;
  for (const std::string& path : paths) {
    const testing::Box block = click_into_page();
    // The omnibar lies above the page, its text a few hundred points in.
    const std::string command =
        path.starts_with("/ctrl-l")
            ? std::string("key ctrl+l")
            : fmt::format("mousemove --sync {} {} click 1", block.left - 40 + 300,
                          block.top - 40 - 27);
    ASSERT_TRUE(typed_after(command, path)) << lost(path);
  }
}

TEST_F(DesktopNewTabKeys, ACommandTypedRightAfterCtrlKFromThePageReachesThePalette) {
  if (!start({}))
    GTEST_SKIP() << skip_reason;
  // The page's field has the keyboard: the palette's window, not on the screen yet as the keys
  // come, takes them all the same, and the page gets none.
  const testing::Box block = journey.block(kBlockColour, 150, 90);
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20,
                          block.top + 170));
  journey.run("xdotool sleep 0.3 type --delay 40 'x'");
  ASSERT_TRUE(eventually([&] { return testing::last_typed(journey.server) == "x"; }))
      << "the page's field never had the keyboard";
  journey.run("xdotool key ctrl+k type --delay 40 'Default Browser'");
  journey.run("xdotool key Return");
  const auto entry = journey.home.path() / ".local/share/applications/orbitnest.desktop";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(entry); }))
      << "the page's field got: " << testing::last_typed(journey.server)
      << "; the keyboard is on: " << journey.keyboard_holder();
  EXPECT_EQ(testing::last_typed(journey.server), "x");
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Default Browser says"); }));
  // A window is titled before it is on the screen: the person answers it once it shows with the
  // keyboard.
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Default Browser says"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  journey.run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return !journey.window_titled("Default Browser says"); }));
}

// A process stopped (SIGSTOP) until it is let go on (SIGCONT), at the latest as this ends.
class Stopped {
 public:
  explicit Stopped(pid_t process) : process_(process) { ::kill(process_, SIGSTOP); }
  ~Stopped() { go_on(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  void go_on() {
    if (process_ > 0)
      ::kill(process_, SIGCONT);
    process_ = -1;
  }

 private:
  pid_t process_;
};

// The engine late to show a new tab, as a loaded machine's is: it is stopped as Ctrl+T asks for
// the tab, and goes on while a long address is typed into the omnibar, the browser itself
// running only a fifth of the time meanwhile. The engine brings the tab forward under the
// typing, and with no window manager to ask it gives its window the keyboard itself as it does.
// The address reaches the omnibar whole all the same, and none of it the page.
TEST_F(DesktopNewTabKeys, AnAddressTypedAsTheLateEngineShowsTheNewTabReachesTheOmnibar) {
  // Long enough that the engine, going on, shows the tab while it is typed.
  std::vector<std::string> paths;
  for (char letter : {'a', 'b', 'c'})
    paths.push_back(fmt::format("/late-{}.html", std::string(250, letter)));
  journey.server.on("/first.html", html(block_page("First Page", kBlockColour)));
  for (const std::string& path : paths)
    journey.server.on(path, html(block_page("Typed", kBlockColour)));
  journey.run_program("/first.html");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown));
  const pid_t engine = journey.engine_browser_process();
  ASSERT_GT(engine, 0);
  const pid_t program = journey.program->pid();
  for (const std::string& path : paths) {
    // The page has the keyboard, in its field.
    const testing::Box block = journey.block(kBlockColour, 150, 90);
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20,
                            block.top + 170));
    const std::size_t reports = testing::times_requested(journey.server, "/typed");
    journey.run("xdotool sleep 0.3 type --delay 40 'x'");
    ASSERT_TRUE(eventually(
        [&] { return testing::times_requested(journey.server, "/typed") > reports; }))
        << "the page's field never had the keyboard; the keyboard is on: "
        << journey.keyboard_holder();
    // The pointer leaves the page, as a hand goes back to the keyboard. (With the pointer over
    // its window, the engine often counts the window as active still, and takes nothing.)
    journey.run("xdotool mousemove --sync 5 5");
    {
      Stopped late(engine);
      journey.run("xdotool key ctrl+t");
      ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("New Tab"); }));
      journey.run("xdotool key ctrl+l");
      std::atomic<bool> typed{false};
      std::thread busy([&] {
        std::this_thread::sleep_for(100ms);
        late.go_on();
        while (!typed) {
          ::kill(program, SIGSTOP);
          std::this_thread::sleep_for(40ms);
          ::kill(program, SIGCONT);
          std::this_thread::sleep_for(10ms);
        }
      });
      journey.run(fmt::format("xdotool type --delay 20 '{}'",
                              journey.server.url(path).substr(std::strlen("http://"))));
      typed = true;
      busy.join();
    }
    const std::size_t reports_before_return = testing::times_requested(journey.server, "/typed");
    journey.run("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return requested(journey.server, path); })) << lost(path);
    EXPECT_EQ(testing::times_requested(journey.server, "/typed"), reports_before_return)
        << "a page got keys typed into the omnibar: " << testing::last_typed(journey.server);
  }
}

}  // namespace
}  // namespace orbitnest
