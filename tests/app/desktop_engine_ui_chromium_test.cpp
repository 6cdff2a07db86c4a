// The engine's own interface on the desktop, as a person meets it with the engine's page windows:
// the developer tools open in a window of their own that the window manager frames and the user
// moves and closes, while the page stays in the browser's window; and the engine shows none of
// its own notices or bubbles over a page (a download's "Download started", the "Save password?"
// offer beside the browser's own question, the "To exit full screen, press Esc" notice); the
// browser's own extension inside the engine, which turns those notices off and moves tabs into
// windows of their own, holds no process of the engine's while unused.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::changed_between;
using testing::eventually;
using testing::find_colour;
using testing::html;
using testing::kBlockColour;
using testing::requested;

// The browser's own buttons that answer yes.
constexpr uint32_t kSaveButtonColour = 0x007AFF;

class DesktopEngineUi : public testing::DesktopJourneys {
 protected:
  // Top-level windows in sight of the notification kind (the engine's notices and bubbles), as
  // "id name" lines.
  std::string notices_in_sight() const {
    return journey.screen->run(
        "sh -c 'for w in $(xwininfo -root -children | grep -o \"^ *0x[0-9a-f]*\"); do "
        "xwininfo -id $w 2>/dev/null | grep -q IsViewable || continue; "
        "xprop -id $w _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q NOTIFICATION && echo $w; done'");
  }

  // Windows of the notification kind anywhere in the window tree, in sight or held out of it,
  // as "id" lines: the notices the engine made at all.
  std::string notices_made() const {
    return journey.screen->run(
        "sh -c 'for w in $(xwininfo -root -tree | grep -o \"^ *0x[0-9a-f]*\"); do "
        "xprop -id $w _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q NOTIFICATION && echo $w; done'");
  }

  // The engine's processes running the browser's own extension (its worker), by process id.
  std::vector<std::string> extension_processes() const {
    std::vector<std::string> found;
    const std::string profile = journey.home.path().string();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      // A process may end while it is read: it is then not counted.
      std::string line;
      if (std::FILE* in = std::fopen((entry.path() / "cmdline").c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
          line.append(chunk, n);
        std::fclose(in);
      }
      std::replace(line.begin(), line.end(), '\0', ' ');
      if (line.find(profile) != std::string::npos &&
          line.find(" --extension-process") != std::string::npos)
        found.push_back(entry.path().filename().string());
    }
    return found;
  }

  // The engine's windows in sight on the screen (mapped, with some part on it), as
  // "id x y width height" lines: its pages' windows and whatever of its own it shows beside them.
  std::vector<std::string> engine_windows_in_sight() const {
    const std::string lines = journey.screen->run(
        "sh -c 'for w in $(xwininfo -root -tree | grep \"(\\\"chromium\" | grep -o \"^ *0x[0-9a-f]*\"); do "
        "xwininfo -id $w 2>/dev/null | awk -v w=$w \"/Absolute upper-left X/{x=\\$NF} "
        "/Absolute upper-left Y/{y=\\$NF} /Width:/{wd=\\$NF} /Height:/{h=\\$NF} "
        "/IsViewable/{v=1} END{if (v) print w, x, y, wd, h}\"; done'");
    const auto screen = journey.screen->capture();
    std::vector<std::string> found;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string id;
      int x = 0, y = 0, width = 0, height = 0;
      if (!(fields >> id >> x >> y >> width >> height))
        continue;
      if (x + width > 0 && y + height > 0 && x < screen.width && y < screen.height && width > 1 &&
          height > 1)
        found.push_back(line);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Whether the window is mapped and shown on the screen.
  bool viewable(const std::string& window) const {
    return journey.screen->run("xwininfo -id " + window).find("IsViewable") != std::string::npos;
  }

  // The browser's own windows whose title has `text`.
  std::vector<std::string> browser_windows_named(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& id : journey.browser_windows()) {
      if (journey.screen->run("xdotool getwindowname " + id).find(text) != std::string::npos)
        found.push_back(id);
    }
    return found;
  }

  // Watches the white page for `watch` (time-scaled): nothing but the browser's own window
  // `beside` (framed by the window manager, or not) comes over it.
  void expect_page_stays_white(const Box& page, const std::string& beside, std::chrono::seconds watch) {
    const auto until = std::chrono::steady_clock::now() + testing::scaled(watch);
    while (std::chrono::steady_clock::now() < until) {
      const auto area = beside.empty() ? testing::WindowGeometry{} : journey.geometry(beside);
      const auto screen = journey.screen->capture();
      const Box covered = testing::box_around(screen.width, screen.height, page.top, [&](int x, int y) {
        const bool in_beside = !beside.empty() && x >= area.x - 40 && x < area.x + area.width + 40 &&
                               y >= area.y - 40 && y < area.y + area.height + 40;
        return x >= page.left && x <= page.right && y <= page.bottom && !in_beside &&
               !testing::near_colour(screen.at(x, y), 0xFFFFFF);
      });
      ASSERT_TRUE(covered.empty()) << "something covers the page at " << covered.left << ","
                                   << covered.top << " " << covered.width() << "x"
                                   << covered.height();
      std::this_thread::sleep_for(100ms);
    }
  }

  // Watches the screen for `watch` (time-scaled): no notice window comes into sight, and the
  // strip across the page's top, where the engine puts its notices, stays as `before` shows it.
  // With `none_made`, the engine makes no notice at all, not even one held out of sight (which
  // a busy desktop could show for an instant before it is moved away).
  void expect_no_notice(const appkit::draw::Bitmap& before, const Box& page, std::chrono::seconds watch,
                        bool none_made = false) {
    const auto until = std::chrono::steady_clock::now() + testing::scaled(watch);
    while (std::chrono::steady_clock::now() < until) {
      const std::string notices = notices_in_sight();
      ASSERT_TRUE(notices.empty()) << "the engine shows a notice window: " << notices;
      if (none_made) {
        const std::string made = notices_made();
        ASSERT_TRUE(made.empty()) << "the engine made a notice window: " << made;
      }
      const auto now = journey.screen->capture();
      Box changed = changed_between(before, now, page.top);
      // Only the strip at the page's top counts: what the page itself changes is further down.
      if (!changed.empty() && changed.top < page.top + 130)
        ADD_FAILURE() << "the page's top changed at " << changed.left << "," << changed.top << " "
                      << changed.width() << "x" << changed.height();
      if (!changed.empty() && changed.top < page.top + 130)
        return;
      std::this_thread::sleep_for(100ms);
    }
  }

  // A file the server sends as a download, named file.bin.
  void serve_download() {
    testing::ScriptedResponse file;
    file.headers = {{"content-type", "application/octet-stream"},
                    {"content-disposition", "attachment; filename=file.bin"}};
    file.body = std::string(64 * 1024, 'x');
    journey.server.on("/file.bin", file);
  }

  // A click on `link`, the page's link to file.bin, downloads it without any notice of the
  // engine's.
  void expect_download_without_notice(const Box& link) {
    const Box page{link.left - 40, link.top - 300, link.right, link.bottom};
    journey.run(fmt::format("xdotool mousemove --sync {} {}", link.left + 20, link.top + 20));
    const auto before = journey.screen->capture();
    journey.run("xdotool click 1");
    ASSERT_TRUE(eventually([&] { return requested(journey.server, "/file.bin"); }));
    expect_no_notice(before, page, 4s, true);
  }
};

// A page whose body is one colour, with a control of the block colour far down its left side.
std::string plain_page(const std::string& title, const std::string& control, const std::string& script) {
  return fmt::format(
      "<!doctype html><title>{}</title><style>html,body{{margin:0;height:100%;background:#fff}}"
      "#c{{position:absolute;left:40px;top:300px;width:160px;height:60px;background:#{:06X};"
      "border:0;outline:none;display:block}}</style>{}<script>{}</script>",
      title, kBlockColour, control, script);
}

TEST_F(DesktopEngineUi, DeveloperToolsOpenInAWindowOfTheirOwnThatMovesAndCloses) {
  std::string why;
  if (!journey.start_window_manager(why))
    GTEST_SKIP() << why;
  journey.server.on("/inspected.html", html(testing::block_page("Inspected Page", kBlockColour)));
  journey.run_program("/inspected.html");
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Inspected Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());
  ASSERT_EQ(journey.browser_windows().size(), 1u);

  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 20));
  journey.run("xdotool key ctrl+alt+i");
  std::vector<std::string> tools;
  ASSERT_TRUE(eventually([&] {
    tools = browser_windows_named("DevTools");
    return tools.size() == 1 && viewable(tools.front());
  }));
  const std::string window = tools.front();
  // The window manager frames it (it is managed, not a window of its own above the others), and
  // it is big enough to work in.
  EXPECT_NE(journey.screen->run("xprop -id " + window + " WM_STATE").find("Normal"),
            std::string::npos);
  EXPECT_NE(journey.screen->run("xprop -id " + window + " _NET_FRAME_EXTENTS").find("="),
            std::string::npos);
  const auto size = journey.geometry(window);
  EXPECT_GE(size.width, 600);
  EXPECT_GE(size.height, 400);
  // The engine's own window of the developer tools is on the screen inside it, not held away.
  std::string front_end;
  EXPECT_TRUE(eventually([&] {
    front_end = journey.engine_window_titled("DevTools");
    return !front_end.empty() && viewable(front_end);
  }));

  // The user moves it like any window.
  journey.run("xdotool windowmove --sync " + window + " 60 70");
  EXPECT_TRUE(eventually([&] {
    const auto moved = journey.geometry(window);
    return std::abs(moved.x - 60) <= 12 && std::abs(moved.y - 70) <= 40;
  }));

  // And closes it: the page is still in the browser's window, where it was.
  journey.run("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
  EXPECT_TRUE(eventually([&] { return browser_windows_named("DevTools").empty(); }));
  EXPECT_EQ(journey.browser_windows().size(), 1u);
  const Box again = journey.block(kBlockColour, 190, 110);
  EXPECT_NEAR(again.left, block.left, 4);
  EXPECT_NEAR(again.top, block.top, 4);
}

TEST_F(DesktopEngineUi, ADownloadShowsNoNoticeOfTheEngine) {
  journey.server.on("/download.html",
                    html(plain_page("Download Page",
                                    "<a id=c href=/file.bin download=file.bin></a>", "")));
  serve_download();
  journey.run_program("/download.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Download Page"); }, testing::kFirstPageShown));
  const Box control = journey.block(kBlockColour, 150, 50);
  ASSERT_FALSE(control.empty());
  expect_download_without_notice(control);
}

// The extension's process goes a few seconds after the engine's start, and stays gone through a
// zoom; with it gone, a download still shows no notice of the engine's and the first zoom key
// zooms.
TEST_F(DesktopEngineUi, TheExtensionsProcessGoesWhenIdleAndDownloadsAndZoomStillWork) {
  journey.server.on(
      "/idle.html",
      html(plain_page("Idle Page",
                      fmt::format("<a id=c href=/file.bin download=file.bin></a><div style='position:"
                                  "fixed;right:0;top:0;width:60px;height:200px;background:#{:06X}'>"
                                  "</div>",
                                  testing::kOtherColour),
                      "")));
  serve_download();
  if (!start_managed("/idle.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Idle Page"); }, testing::kFirstPageShown));
  const Box control = journey.block(kBlockColour, 150, 50);
  ASSERT_FALSE(control.empty());
  const auto right_width = [&] { return find_colour(journey.screen->capture(), testing::kOtherColour).width(); };
  ASSERT_TRUE(eventually([&] { return std::abs(right_width() - 60) <= 2; }));

  ASSERT_TRUE(eventually([&] { return extension_processes().empty(); }, 60s))
      << "the extension's process stays: " << extension_processes().front();

  expect_download_without_notice(control);

  journey.run("xdotool key ctrl+equal");
  EXPECT_TRUE(eventually([&] { return std::abs(right_width() - 66) <= 3; }))
      << "after the zoom key the right block is " << right_width() << " px wide, not 66 (110%)";
  EXPECT_TRUE(eventually([&] { return extension_processes().empty(); }, 60s))
      << "the extension's process stays after the zoom";
}

// A page in a private window zooms with the zoom keys as one in a main window does: laid out
// anew at 110%, its CSS viewport narrower by that factor. The engine keeps such a window's tabs
// from the extension's worker of the main profile; the private context runs a worker of its own.
TEST_F(DesktopEngineUi, APageInAPrivateWindowZoomsWithTheZoomKeys) {
  journey.server.on("/main.html", html(plain_page("Main Page", "", "")));
  journey.server.on(
      "/private.html",
      html("<!doctype html><title>Width</title><script>const name=()=>{document.title='Width '+"
           "innerWidth};name();addEventListener('resize',name)</script>"));
  if (!start_managed("/main.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Main Page"); }, testing::kFirstPageShown));
  const auto main_windows = journey.browser_windows();

  journey.run("xdotool key ctrl+shift+n");
  std::string private_window;
  ASSERT_TRUE(eventually([&] {
    for (const std::string& id : journey.browser_windows()) {
      if (std::find(main_windows.begin(), main_windows.end(), id) == main_windows.end())
        private_window = id;
    }
    return !private_window.empty();
  })) << "no private window opened";
  journey.run("xdotool windowactivate --sync " + private_window);
  journey.run(fmt::format("xdotool key --delay 40 ctrl+l sleep 0.3 type --delay 20 '{}'",
                          journey.server.url("/private.html")));
  journey.run("xdotool key Return");

  // The page's width, from the title of its engine window; 0 while unknown.
  const auto width = [&] {
    const std::string page = journey.engine_window_titled("Width ");
    if (page.empty())
      return 0;
    int w = 0;
    const std::string name = journey.screen->run("xdotool getwindowname " + page);
    return std::sscanf(name.c_str(), "Width %d", &w) == 1 ? w : 0;
  };
  ASSERT_TRUE(eventually([&] { return width() > 0; })) << "the private page did not load";
  const int before = width();

  journey.run("xdotool key ctrl+equal");
  EXPECT_TRUE(eventually([&] { return std::abs(width() * 1.1 - before) <= 3; }))
      << "after the zoom key the private page is " << width() << " px wide, not " << before
      << " / 1.1";
  journey.run("xdotool key ctrl+0");
  EXPECT_TRUE(eventually([&] { return width() == before; }))
      << "after the key for no zoom the private page is " << width() << " px wide, not " << before;

  // With the main window closed and the extension's workers gone while idle, the private
  // context's worker is started again from the private page for the next zoom.
  journey.run("xdotool windowactivate --sync " + main_windows.front());
  journey.run("xdotool key ctrl+w");
  ASSERT_TRUE(eventually([&] { return !journey.window_titled("Main Page"); }))
      << "the main window stays";
  ASSERT_TRUE(eventually([&] { return extension_processes().empty(); }, 60s))
      << "the extension's process stays: " << extension_processes().front();
  journey.run("xdotool windowactivate --sync " + private_window);
  journey.run("xdotool key ctrl+minus");
  EXPECT_TRUE(eventually([&] { return std::abs(width() * 0.9 - before) <= 3; }))
      << "after the key to zoom out the private page is " << width() << " px wide, not "
      << before << " / 0.9";
}

TEST_F(DesktopEngineUi, ALoginShowsTheBrowsersQuestionAndNoOfferOfTheEngine) {
  // The engine offers only in a window the window manager made active.
  std::string why;
  if (!journey.start_window_manager(why))
    GTEST_SKIP() << why;
  journey.server.on(
      "/login.html",
      html(plain_page("Login Page",
                      "<form action=/signed-in.html method=get><input name=user value=alice "
                      "style='position:absolute;left:40px;top:200px'><input name=pass "
                      "type=password value=secret-words style='position:absolute;left:40px;"
                      "top:240px'><button id=c type=submit></button></form>",
                      "")));
  journey.server.on("/signed-in.html",
                    html("<!doctype html><title>Signed In</title><body style=background:#fff>"));
  journey.run_program("/login.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Login Page"); }, testing::kFirstPageShown));
  const Box control = journey.block(kBlockColour, 150, 50);
  ASSERT_FALSE(control.empty());
  // The person types the end of the password, then signs in.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", control.left + 20, control.top - 52));
  journey.run("xdotool type --delay 80 more");
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", control.left + 20, control.top + 20));
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Signed In"); }));
  // The browser asks in its own window; the engine's offer would come beside it and stay after
  // the question is answered.
  std::vector<std::string> question;
  ASSERT_TRUE(eventually([&] {
    question = browser_windows_named("Save login");
    return !question.empty();
  }));
  // The page's upper part, where the engine's offer would come, short of the window's edges.
  const auto browser = journey.geometry(journey.browser_windows().front());
  const Box page{control.left - 40, control.top - 300, browser.x + browser.width - 4,
                 std::min(browser.y + browser.height - 40, control.top + 200)};
  expect_page_stays_white(page, question.front(), 3s);
  // Answered with its blue "Save Login" button.
  Box button;
  ASSERT_TRUE(eventually([&] {
    const auto area = journey.geometry(question.front());
    const auto screen = journey.screen->capture();
    button = testing::box_around(screen.width, screen.height, area.y, [&](int x, int y) {
      return x >= area.x && x < area.x + area.width && y < area.y + area.height &&
             testing::near_colour(screen.at(x, y), kSaveButtonColour);
    });
    return button.width() > 20 && button.height() > 10;
  }));
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", (button.left + button.right) / 2,
                          (button.top + button.bottom) / 2));
  EXPECT_TRUE(eventually([&] { return browser_windows_named("Save login").empty(); }));
  expect_page_stays_white(page, "", 3s);
}

TEST_F(DesktopEngineUi, APageInFullScreenShowsNoNoticeOfTheEngine) {
  journey.server.on(
      "/full.html",
      html(plain_page("Window Page", "<button id=c></button>",
                      "c.onclick=()=>document.documentElement.requestFullscreen();"
                      "document.onfullscreenchange=()=>document.title="
                      "document.fullscreenElement?'Full Page':'Window Page';")));
  journey.run_program("/full.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Window Page"); }, testing::kFirstPageShown));
  const Box control = journey.block(kBlockColour, 150, 50);
  ASSERT_FALSE(control.empty());
  const Box page{control.left - 40, control.top - 300, control.right, control.bottom};
  journey.run(fmt::format("xdotool mousemove --sync {} {}", control.left + 20, control.top + 20));
  const auto before = journey.screen->capture();
  journey.run("xdotool click 1");
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Full Page"); }));
  expect_no_notice(before, page, 4s);
}


// What a person types or turns over a page that the engine would answer with an interface of its
// own brings none of it: the zoom keys and Ctrl with the wheel (the browser's zoom pill says the
// zoom; the engine's own bubble would say it over the page), and the engine's keys for its find
// bar and its caret browsing question. No window of the engine's comes into sight beside its
// page's, and the page's top stays as the page draws it.
TEST_F(DesktopEngineUi, KeysAndTheWheelOverAPageBringNoInterfaceOfTheEngine) {
  journey.server.on("/quiet.html", html(plain_page("Quiet Page", "<div id=c></div>", "")));
  if (!start_managed("/quiet.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Quiet Page"); }, testing::kFirstPageShown));
  const std::string browser = journey.browser_windows().front();
  journey.run(fmt::format("xdotool windowsize {0} 1000 700 windowmove {0} 0 0", browser));
  Box control = journey.block(kBlockColour, 150, 50);
  ASSERT_FALSE(control.empty());
  // The page's white top, above its control however the zoom steps below move it, to the right
  // edge of the window, where the engine puts its bubbles.
  const auto window = journey.geometry(browser);
  const Box page{control.left - 40, control.top - 300 + 4, window.x + window.width - 30,
                 control.top - 300 + 220};
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", control.left + 20,
                          control.top + 20));
  std::this_thread::sleep_for(testing::scaled(1s));
  const std::vector<std::string> at_start = engine_windows_in_sight();
  ASSERT_FALSE(at_start.empty()) << "the page's own window of the engine is not in sight";

  const char* steps[] = {
      "key ctrl+equal", "key ctrl+equal",  "key ctrl+minus", "key ctrl+0",
      "keydown ctrl click 4 keyup ctrl",   "keydown ctrl click 5 keyup ctrl",
      "key ctrl+0",     "key F3",          "key ctrl+g",     "key F7",
  };
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    journey.run(fmt::format("xdotool mousemove --sync {} {}", control.left + 60,
                            control.top - 150));
    journey.run(std::string("xdotool ") + step);
    const auto until = std::chrono::steady_clock::now() + testing::scaled(2s);
    while (std::chrono::steady_clock::now() < until) {
      const std::vector<std::string> now = engine_windows_in_sight();
      // By id: a page's window the browser resizes is still the same.
      std::vector<std::string> appeared;
      for (const std::string& line : now) {
        const std::string id = line.substr(0, line.find(' '));
        if (std::none_of(at_start.begin(), at_start.end(),
                         [&](const std::string& old) { return old.starts_with(id + " "); }))
          appeared.push_back(line);
      }
      ASSERT_TRUE(appeared.empty()) << "a window of the engine's came into sight: " << appeared.front();
      const auto screen = journey.screen->capture();
      const Box covered = testing::box_around(screen.width, screen.height, page.top, [&](int x, int y) {
        return x >= page.left && x <= page.right && y <= page.bottom &&
               !testing::near_colour(screen.at(x, y), 0xFFFFFF);
      });
      ASSERT_TRUE(covered.empty()) << "something covers the page at " << covered.left << ","
                                   << covered.top << " " << covered.width() << "x"
                                   << covered.height();
      std::this_thread::sleep_for(200ms);
    }
  }
}

}  // namespace
}  // namespace orbitnest
