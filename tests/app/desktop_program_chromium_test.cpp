// The browser program on an X server of the test's own: its window shows the page below the
// window's chrome, a click on the page follows the link, an address typed into the omnibar with
// real key events loads, Ctrl-T opens the new-tab page, and SIGTERM quits with status 0. Typing
// right after Ctrl-T goes to the new tab's omnibar (also when the page had the keyboard), the
// loaded page then takes the keyboard, and F5 in the omnibar reloads without typing anything.
// Then journeys of daily use, each checked on the screen's pixels or the page's own state.

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/newtab/newtab.h"
#include "platform/appkit/draw/raster.h"
#include "tests/support/browser_program.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"
#include "tests/support/xvfb.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using testing::changed_between;
using testing::DesktopJourneys;
using testing::eventually;
using testing::find_colour;
using testing::block_page;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;
using testing::near_colour;
using testing::requested;
using testing::requested_target;

TEST(DesktopProgram, ShowsThePageTakesClicksAndKeysAndQuitsOnSigterm) {
  std::string why;
  auto server_display = testing::Xvfb::start(1600, 1000, why);
  if (!server_display)
    GTEST_SKIP() << why;
  testing::HttpTestServer server;
  server.on("/start.html",
            html(fmt::format("<!doctype html><title>Colour Page</title><style>body{{margin:0;"
                             "background:#fff}}a{{position:absolute;left:40px;top:40px;width:200px;"
                             "height:120px;background:#{:06X}}}</style><a href=/linked.html></a>",
                             kBlockColour)));
  server.on("/linked.html", html("<!doctype html><title>Linked Page</title><p>linked"));
  server.on("/typed.html", html("<!doctype html><title>Typed Page</title><p>typed"));
  testing::TempDir home;
  testing::BrowserProgram program(
      ORBITNEST_BROWSER_PROGRAM, home.path(), testing::free_loopback_port(),
      {"--url=" + server.url("/start.html")},
      {{"DISPLAY", server_display->display()}, {"ORBITNEST_HEADLESS", "0"}});
  const auto window_titled = [&](const std::string& title) {
    return !server_display->run("xdotool search --name '" + title + "'").empty();
  };

  ASSERT_TRUE(
      eventually([&] { return requested(server, "/start.html"); }, testing::kFirstPageShown))
      << program.read_until("\n", 1s);
  ASSERT_TRUE(eventually([&] { return window_titled("Colour Page"); }));
  Box block;
  ASSERT_TRUE(eventually([&] {
    block = find_colour(server_display->capture(), kBlockColour);
    return !block.empty() && block.width() >= 190 && block.height() >= 110;
  })) << block.left
      << "," << block.top << " " << block.width() << "x" << block.height();
  EXPECT_NEAR(block.width(), 200, 6);
  EXPECT_NEAR(block.height(), 120, 6);
  // The page's own origin is 40 points up and left of its block: inside the window, below the
  // tab bar and toolbar of a fresh profile's layout.
  const std::string geometry =
      server_display->run("xdotool search --name 'Colour Page' getwindowgeometry --shell");
  const auto value = [&](const std::string& name) {
    const auto at = geometry.find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
  };
  ASSERT_GE(value("X"), 0) << geometry;
  EXPECT_GE(block.left - 40, value("X"));
  EXPECT_GE(block.top - 40 - value("Y"), 60) << "the page covers the window's chrome";
  EXPECT_LE(block.right, value("X") + value("WIDTH"));

  server_display->run(fmt::format("xdotool mousemove --sync {} {} click 1",
                                  (block.left + block.right) / 2, (block.top + block.bottom) / 2));
  EXPECT_TRUE(eventually([&] { return requested(server, "/linked.html"); }));
  EXPECT_TRUE(eventually([&] { return window_titled("Linked Page"); }));

  server_display->run("xdotool key --delay 20 ctrl+l");
  server_display->run("xdotool type --delay 10 '" + server.url("/typed.html") + "'");
  server_display->run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return requested(server, "/typed.html"); }));
  EXPECT_TRUE(eventually([&] { return window_titled("Typed Page"); }));

  server_display->run("xdotool key ctrl+t");
  EXPECT_TRUE(eventually([&] { return window_titled("New Tab"); }));

  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.wait_for_exit(60s), 0);
}



// What the page of `file` last reported of its visibility ("hidden", "visible"), if anything.
std::string last_shown(const testing::HttpTestServer& server, const std::string& file) {
  const std::string prefix = "/shown?" + file + "=";
  std::string state;
  for (const auto& request : server.requests()) {
    if (request.target.starts_with(prefix))
      state = request.target.substr(prefix.size());
  }
  return state;
}

TEST(DesktopProgram, PagesDrawInTheEnginesOwnWindowsInsideTheBrowserWindow) {
  std::string why;
  auto x = testing::Xvfb::start(1600, 1000, why);
  if (!x)
    GTEST_SKIP() << why;
  testing::HttpTestServer server;
  server.on("/first.html", html(block_page("First Page", kBlockColour)));
  server.on("/second.html", html(block_page("Second Page", kOtherColour)));
  testing::TempDir home;
  const std::uint16_t port = testing::free_loopback_port();
  testing::BrowserProgram program(ORBITNEST_BROWSER_PROGRAM, home.path(), port,
                                  {"--url=" + server.url("/first.html")},
                                  {{"DISPLAY", x->display()}, {"ORBITNEST_HEADLESS", "0"}});
  // The engine's pages by their addresses, a data page (the browser's error page, say) by the
  // beginning of its text, for a failure message.
  const auto engine_pages = [&] {
    const auto targets = testing::engine_targets(port);
    if (!targets)
      return targets.error().message();
    std::string pages;
    for (const json::Value& target : *targets) {
      std::string url = target.value("url", std::string());
      if (const auto at = url.find(";base64,"); url.starts_with("data:") && at != url.npos) {
        const auto bytes = newtab::base64_decode(url.substr(at + 8));
        std::string html = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        // Its text only: its styles and tags go.
        if (const auto style = html.find("<style"); style != html.npos)
          html.erase(style, html.find("</style>", style) - style);
        std::string text;
        bool in_tag = false;
        for (const char c : html) {
          if (c == '<' || c == '>')
            in_tag = c == '<';
          else if (!in_tag && c != '\n')
            text += c;
        }
        url = "data: " + text.substr(0, 400);
      }
      pages += target.value("type", std::string()) + " " + url + "\n";
    }
    return pages;
  };
  // The browser's own windows only: the engine's windows carry their pages' titles too.
  const auto browser_window_titled = [&](const std::string& title) {
    return x->run("xdotool search --class '^orbitnest$' getwindowname %@").find(title) !=
           std::string::npos;
  };
  const auto shown = [&](uint32_t colour) {
    const Box box = find_colour(x->capture(), colour);
    return !box.empty() && box.width() >= 190 && box.height() >= 110;
  };
  ASSERT_TRUE(eventually([&] { return shown(kBlockColour); }, testing::kFirstPageShown))
      << program.read_until("\n", 1s);

  // The page is the engine's own window, a child of the browser's.
  const std::string browser_window = x->run("xdotool search --class '^orbitnest$' | head -1");
  ASSERT_FALSE(browser_window.empty());
  EXPECT_NE(x->run("xwininfo -tree -id " + browser_window).find("(\"chromium ("), std::string::npos)
      << "the page shows as frames, not in the engine's window";

  // A click gives the page the keyboard; typed text reaches it.
  const Box first = find_colour(x->capture(), kBlockColour);
  x->run(fmt::format("xdotool mousemove --sync {} {} click 1", first.left + 20, first.top + 170));
  x->run("xdotool type --delay 30 hello");
  EXPECT_TRUE(eventually([&] { return requested_target(server, "/typed?hello"); }));

  // The browser's shortcuts reach it while the page has the keyboard.
  x->run("xdotool key ctrl+t");
  ASSERT_TRUE(eventually([&] { return browser_window_titled("New Tab"); }));
  x->run("xdotool key --delay 20 ctrl+l");
  x->run("xdotool type --delay 10 '" + server.url("/second.html") + "'");
  x->run("xdotool key Return");
  Box second;
  ASSERT_TRUE(eventually(
      [&] {
        second = find_colour(x->capture(), kOtherColour);
        return !second.empty() && second.width() >= 190;
      },
      60s))
      << "the browser's windows: " << x->run("xdotool search --class '^orbitnest$' getwindowname %@")
      << "; the pages' fields last said: " << testing::last_typed(server)
      << "; second page asked for: " << requested(server, "/second.html")
      << "; the keyboard is on: "
      << x->run("sh -c 'w=$(xdotool getwindowfocus); xdotool getwindowname $w; xprop -id $w "
                "WM_CLASS; xwininfo -tree -id $w | head -8' 2>&1")
      << "the engine's pages:\n" << engine_pages() << "asked of the server:\n"
      << testing::requested_targets(server);
  EXPECT_FALSE(shown(kBlockColour)) << "the first tab's page still shows";
  // The engine hides the page no one sees: it stops drawing and animating it.
  EXPECT_TRUE(eventually([&] { return last_shown(server, "first.html") == "hidden"; }));

  // Switching tabs shows the other page in the same place.
  x->run("xdotool key ctrl+1");
  ASSERT_TRUE(eventually([&] { return shown(kBlockColour) && !shown(kOtherColour); }));
  const Box back = find_colour(x->capture(), kBlockColour);
  EXPECT_NEAR(back.left, second.left, 2);
  EXPECT_NEAR(back.top, second.top, 2);
  EXPECT_TRUE(eventually([&] { return last_shown(server, "first.html") == "visible"; }));
  EXPECT_TRUE(eventually([&] { return last_shown(server, "second.html") == "hidden"; }));

  // A page's window that another program unmaps (a window manager that framed it lets it go as
  // it is taken in) is mapped again in its place.
  std::string page_window;
  std::istringstream engine_windows(x->run("xdotool search --classname '^chromium \\('"));
  for (std::string id; page_window.empty() && std::getline(engine_windows, id);) {
    if (x->run("xdotool getwindowname " + id).find("First Page") != std::string::npos)
      page_window = id;
  }
  ASSERT_FALSE(page_window.empty()) << "no window of the engine's shows the first page";
  x->run("xdotool windowunmap " + page_window);
  EXPECT_TRUE(eventually([&] {
    return x->run("xwininfo -id " + page_window).find("IsViewable") != std::string::npos;
  })) << "the first page's window stays unmapped";

  // Split panes: each shows its own page, side by side.
  x->run("xdotool key ctrl+shift+backslash");
  ASSERT_TRUE(eventually([&] { return shown(kBlockColour) && shown(kOtherColour); }));
  const auto screen = x->capture();
  const Box left = find_colour(screen, kBlockColour);
  const Box right = find_colour(screen, kOtherColour);
  EXPECT_TRUE(left.right < right.left || right.right < left.left)
      << left.left << ".." << left.right << " and " << right.left << ".." << right.right;
  EXPECT_NEAR(left.top, right.top, 2);
  EXPECT_TRUE(eventually([&] { return last_shown(server, "second.html") == "visible"; }));

  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.wait_for_exit(60s), 0);
}

// A page with a coloured block at its top, tall enough to scroll.
testing::ScriptedResponse tall_page(const std::string& title) {
  return html(
      fmt::format("<!doctype html><title>{}</title><style>body{{margin:0}}#top{{height:200px;"
                  "background:#{:06X}}}</style><div id=top></div><div style='height:5000px'></div>",
                  title, kBlockColour));
}

// The program showing `path` of the server, its window up with that title.
struct ProgramOnDisplay {
  ProgramOnDisplay(const testing::HttpTestServer& server,
                   const std::string& path,
                   const std::string& title,
                   std::string& why)
      : display(testing::Xvfb::start(1600, 1000, why)) {
    if (!display)
      return;
    program.emplace(ORBITNEST_BROWSER_PROGRAM, home.path(), testing::free_loopback_port(),
                    std::vector<std::string>{"--url=" + server.url(path)},
                    std::vector<std::pair<std::string, std::string>>{
                        {"DISPLAY", display->display()}, {"ORBITNEST_HEADLESS", "0"}});
    shown = eventually([&] { return window_titled(title); }, testing::kFirstPageShown);
  }
  // The browser's own window; the engine's windows carry their pages' titles too.
  bool window_titled(const std::string& title) const {
    return display->run("xdotool search --class '^orbitnest$' getwindowname %@").find(title) !=
           std::string::npos;
  }
  bool block_on_screen() const { return !find_colour(display->capture(), kBlockColour).empty(); }
  void run(const std::string& command) const { display->run(command); }

  std::optional<testing::Xvfb> display;
  testing::TempDir home;
  std::optional<testing::BrowserProgram> program;
  bool shown = false;
};

TEST(DesktopProgram, TypingRightAfterCtrlTGoesToTheNewTabsOmnibar) {
  testing::HttpTestServer server;
  server.on("/start.html", tall_page("Start Page"));
  server.on("/first.html", tall_page("First Typed"));
  server.on("/second.html", tall_page("Second Typed"));
  std::string why;
  ProgramOnDisplay on(server, "/start.html", "Start Page", why);
  if (!on.display)
    GTEST_SKIP() << why;
  ASSERT_TRUE(on.shown) << on.program->read_until("\n", 1s);

  // The keys typed straight after Ctrl-T are the new tab's address, even while the browser is too
  // busy to act on Ctrl-T before they come (it is stopped meanwhile): straight after start, and
  // after a click gave the page in the engine's own window the keyboard.
  for (const std::string path : {"/first.html", "/second.html"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(::kill(on.program->pid(), SIGSTOP), 0);
    on.run("xdotool key --delay 0 ctrl+t type --delay 0 '" + server.url(path) + "'");
    ASSERT_EQ(::kill(on.program->pid(), SIGCONT), 0);
    on.run("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return requested(server, path); }));
    ASSERT_TRUE(eventually(
        [&] { return on.window_titled(path == "/first.html" ? "First Typed" : "Second Typed"); }));
    // The page that loaded has the keyboard: Page Down scrolls its top block away.
    ASSERT_TRUE(eventually([&] { return on.block_on_screen(); }));
    on.run("xdotool key Next");
    EXPECT_TRUE(eventually([&] { return !on.block_on_screen(); }, 10s))
        << "Page Down did not reach the page";
    if (path == "/first.html") {
      // The middle of the window is page.
      on.run("xdotool search --class '^orbitnest$' mousemove --window %1 --sync 800 600 click 1");
    }
  }
}

TEST(DesktopProgram, F5InTheOmnibarReloadsAndTypesNothing) {
  testing::HttpTestServer server;
  // F5 stops a page that is still loading, so each press waits for the load before it: the page
  // says in its title which load of it ended.
  std::atomic<int> loads = 0;
  server.on_request("/clock.html", [&](const testing::RecordedRequest&) {
    const int load = ++loads;
    testing::ScriptedResponse page = tall_page("Clock Page");
    page.body += fmt::format(
        "<script>addEventListener('load', () => setTimeout(() => "
        "document.title = 'Clock Page {} loaded', 200))</script>",
        load);
    return page;
  });
  std::string why;
  ProgramOnDisplay on(server, "/clock.html", "Clock Page", why);
  if (!on.display)
    GTEST_SKIP() << why;
  ASSERT_TRUE(on.shown) << on.program->read_until("\n", 1s);
  const auto loaded = [&](int load) {
    return eventually([&] { return on.window_titled(fmt::format("Clock Page {} loaded", load)); });
  };
  ASSERT_TRUE(loaded(1));

  on.run("xdotool key ctrl+l");
  on.run("xdotool key F5");
  ASSERT_TRUE(loaded(2)) << "F5 did not reload";
  // Nor do F5, Page Down, Home or End put anything into the field: the reload and then Return
  // load the same address.
  on.run("xdotool key ctrl+l F5");
  ASSERT_TRUE(loaded(3)) << "F5 did not reload";
  on.run("xdotool key Next Home End Return");
  ASSERT_TRUE(loaded(4)) << "Return loaded nothing";
  const auto pages = [&] {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) {
      if (request.path() != "/favicon.ico")
        paths.push_back(request.path());
    }
    return paths;
  };
  EXPECT_EQ(pages(), std::vector<std::string>(4, "/clock.html"));
}



TEST_F(DesktopJourneys, APageWithoutABackgroundReadsDarkOnLightInTheDarkTheme) {
  // A marker block at the page's top left; text below it on the page's own (unset) background.
  journey.server.on("/plain.html",
                    html("<!doctype html><title>Plain Page</title><style>body{margin:0}"
                         "#m{width:40px;height:40px;background:#1E90FF}p{font:bold 40px sans-serif;"
                         "margin:20px}</style><div id=m></div><p>Readable words</p>"));
  journey.run_program("/plain.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Plain Page"); }, testing::kFirstPageShown));
  const Box marker = journey.block(kBlockColour, 36, 36);
  ASSERT_FALSE(marker.empty());
  // The page itself is white beside the marker and under the words, which are dark.
  bool read = false;
  eventually([&] {
    const auto shot = journey.screen->capture();
    const uint32_t beside = shot.at(marker.right + 200, marker.top + 10);
    int dark_pixels = 0;
    for (int y = marker.bottom + 20; y < marker.bottom + 80; ++y)
      for (int x = marker.left + 20; x < marker.left + 320; ++x)
        dark_pixels += testing::dark(shot.at(x, y)) ? 1 : 0;
    read = near_colour(beside, 0xFFFFFF) && dark_pixels > 300;
    return read;
  });
  EXPECT_TRUE(read) << "the page does not show dark words on white";
}

TEST_F(DesktopJourneys, SplitViewsSecondPaneShowsItsPagesRightEdge) {
  constexpr uint32_t kEdgeColour = 0xE000F0;
  journey.server.on(
      "/links.html",
      html("<!doctype html><title>Link Page</title><style>body{margin:0;background:#fff}"
           "a{position:absolute;left:20px;top:20px;width:200px;height:60px;"
           "background:#1E90FF}</style><a href=/edge.html></a>"));
  journey.server.on("/edge.html",
                    html(fmt::format("<!doctype html><title>Edge Page</title><style>body{{margin:0;"
                                     "background:#fff}}#e{{position:fixed;right:0;top:0;width:60px;"
                                     "height:300px;background:#{:06X}}}</style><div id=e></div>",
                                     kEdgeColour)));
  journey.run_program("/links.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Link Page"); }, testing::kFirstPageShown));
  const Box link = journey.block(kBlockColour, 190, 50);
  ASSERT_FALSE(link.empty());
  // The link's menu: "Open Link in Split View" is its second item.
  journey.screen->run(
      fmt::format("xdotool mousemove --sync {} {} click 3", link.left + 20, link.top + 20));
  journey.screen->run("xdotool sleep 1 key Down sleep 0.2 key Down sleep 0.2 key Return");
  ASSERT_TRUE(eventually([&] { return requested(journey.server, "/edge.html"); }));
  const std::string geometry =
      journey.screen->run("xdotool search --name 'Link Page' getwindowgeometry --shell");
  const auto value = [&](const std::string& name) {
    const auto at = geometry.find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
  };
  const int window_right = value("X") + value("WIDTH");
  // The page's right edge shows at the pane's right edge: its block whole, not cut off.
  Box edge;
  EXPECT_TRUE(eventually([&] {
    edge = find_colour(journey.screen->capture(), kEdgeColour);
    return !edge.empty() && std::abs(edge.width() - 60) <= 4 && edge.right >= window_right - 8;
  })) << "edge block "
      << edge.left << ".." << edge.right << " (" << edge.width() << " wide), window right "
      << window_right;
  EXPECT_GT(edge.left, value("X") + value("WIDTH") / 2);
}

TEST_F(DesktopJourneys, ARightClickOpensTheMenuAtThePointer) {
  journey.server.on(
      "/white.html",
      html("<!doctype html><title>White Page</title><style>body{margin:0;background:#fff}"
           "#m{width:40px;height:40px;background:#1E90FF}</style><div id=m></div>"));
  journey.run_program("/white.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("White Page"); }, testing::kFirstPageShown));
  const Box marker = journey.block(kBlockColour, 36, 36);
  ASSERT_FALSE(marker.empty());
  // Clicks high and low in the page: the menu's top left is at the pointer both times (or as
  // near as the screen's bottom lets it be).
  for (const int down : {60, 300}) {
    SCOPED_TRACE(down);
    const int x = marker.left + 300;
    const int y = marker.top + down;
    journey.screen->run(fmt::format("xdotool mousemove --sync {} {}", x, y));
    const auto before = journey.screen->capture();
    journey.screen->run("xdotool click 3");
    Box menu;
    EXPECT_TRUE(eventually([&] {
      menu = changed_between(before, journey.screen->capture());
      return !menu.empty() && menu.width() > 100 && menu.height() > 100;
    }));
    EXPECT_NEAR(menu.left, x, 8) << menu.left << "," << menu.top;
    EXPECT_NEAR(menu.top, y, 8) << menu.left << "," << menu.top;
    journey.screen->run("xdotool key Escape");
    EXPECT_TRUE(
        eventually([&] { return changed_between(before, journey.screen->capture()).empty(); }));
  }
}

TEST_F(DesktopJourneys, ASelectOpensItsListAndTakesAChoice) {
  journey.server.on(
      "/select.html",
      html("<!doctype html><title>Fruit Page</title><style>body{margin:0;background:#fff}"
           "select{position:absolute;left:40px;top:40px;width:200px;height:30px;border:0;"
           "background:#1E90FF;color:#fff}</style><select id=s><option>Apple</option>"
           "<option>Banana</option><option>Cherry</option></select>"
           "<script>s.onchange=()=>document.title='Chose '+s.value</script>"));
  journey.run_program("/select.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Fruit Page"); }, testing::kFirstPageShown));
  const Box select = journey.block(kBlockColour, 190, 26);
  ASSERT_FALSE(select.empty());
  journey.screen->run(
      fmt::format("xdotool mousemove --sync {} {}", select.left + 40, select.bottom + 150));
  const auto before = journey.screen->capture();
  journey.screen->run(
      fmt::format("xdotool mousemove --sync {} {} click 1", select.left + 40, select.top + 10));
  // The list opens just below the select, as wide as it (the select itself may take a focus ring).
  Box list;
  EXPECT_TRUE(eventually([&] {
    list = changed_between(before, journey.screen->capture(), select.bottom + 3);
    return !list.empty() && list.bottom > select.bottom + 40;
  }));
  EXPECT_NEAR(list.left, select.left, 8) << list.left << "," << list.top;
  EXPECT_LE(list.top, select.bottom + 10) << list.left << "," << list.top;
  EXPECT_GE(list.width(), select.width() - 4);
  // The keyboard walks it: from Apple, the current choice, down to Banana.
  journey.screen->run("xdotool key Down sleep 0.2 key Return");
  EXPECT_TRUE(eventually([&] { return journey.window_titled("Chose Banana"); }));
}

TEST_F(DesktopJourneys, ThePeekShowsItsPageInsideItsPanelAndThePageBeneathOnceClosed) {
  journey.server.on("/links.html",
                    html("<!doctype html><title>Link Page</title><style>body{margin:0;"
                         "background:#fff}a{position:absolute;left:40px;top:40px;width:200px;"
                         "height:120px;background:#1E90FF}</style><a href=/peek.html></a>"));
  journey.server.on("/peek.html",
                    html(fmt::format("<!doctype html><title>Peeked Page</title><style>body{{"
                                     "margin:0;background:#{:06X}}}</style>",
                                     kOtherColour)));
  journey.run_program("/links.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Link Page"); }, testing::kFirstPageShown));
  const Box link = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(link.empty());

  // A shift-click peeks at the link: its page fills the panel centred over the page, beside and
  // below the link's block rather than at the page's own place.
  journey.screen->run(
      fmt::format("xdotool mousemove --sync {} {} keydown shift click 1 keyup shift",
                  link.left + 100, link.top + 60));
  ASSERT_TRUE(eventually([&] { return requested(journey.server, "/peek.html"); }));
  Box peek;
  EXPECT_TRUE(eventually([&] {
    peek = find_colour(journey.screen->capture(), kOtherColour);
    return !peek.empty() && peek.width() >= 600 && peek.height() >= 400;
  })) << "the peek's page does not show: "
      << peek.width() << "x" << peek.height();
  EXPECT_GT(peek.left, link.left + 40) << peek.left << "," << peek.top;
  EXPECT_GT(peek.top, link.top) << peek.left << "," << peek.top;

  // Closed, the peek takes its page away and the page beneath shows whole again.
  journey.screen->run("xdotool key Escape");
  EXPECT_TRUE(eventually([&] {
    const auto screen = journey.screen->capture();
    const Box block = find_colour(screen, kBlockColour);
    return find_colour(screen, kOtherColour).empty() && block.width() >= 190 &&
           block.height() >= 110;
  })) << "the peek's page stays on the screen";
}

TEST_F(DesktopJourneys, ScreenshotsAndWindowPicturesShowThePageOfTheEnginesWindow) {
  journey.server.on("/block.html", html(block_page("Block Page", kBlockColour)));
  const fs::path pictures = journey.home.path() / "pictures";
  journey.run_program("/block.html", {{"ORBITNEST_WINDOW_PNG_DIR", pictures.string()}});
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Block Page"); }, testing::kFirstPageShown));
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());
  // The page is on the screen in the engine's own window, not as frames.
  const std::vector<std::string> browser_windows = journey.browser_windows();
  ASSERT_EQ(browser_windows.size(), 1u);
  const std::string& browser_window = browser_windows[0];
  ASSERT_NE(journey.screen->run("xwininfo -tree -id " + browser_window).find("(\"chromium ("),
            std::string::npos);

  // The page's block is where the page has it, in the picture of the browser's window (below its
  // chrome) and in a screenshot of the visible area (at its page coordinates).
  const auto shows_block = [](const fs::path& file, int at_x, int at_y) {
    auto picture = appkit::draw::read_png_file(file);
    if (!picture)
      return false;
    const Box box = find_colour(*picture, kBlockColour);
    return std::abs(box.width() - 200) <= 4 && std::abs(box.height() - 120) <= 4 &&
           (at_x < 0 || (std::abs(box.left - at_x) <= 2 && std::abs(box.top - at_y) <= 2));
  };
  EXPECT_TRUE(eventually([&] { return shows_block(pictures / "window-1.png", -1, -1); }))
      << "the window's picture does not show the page";
  journey.screen->run("xdotool key ctrl+alt+s");
  fs::path screenshot;
  EXPECT_TRUE(eventually([&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(journey.home.path() / "Downloads", error)) {
      if (entry.path().filename().string().starts_with("orbitnest_visible_"))
        screenshot = entry.path();
    }
    return !screenshot.empty() && shows_block(screenshot, 40, 40);
  })) << "no screenshot of the page: "
      << screenshot;
}

TEST_F(DesktopJourneys, APageWindowAnotherProgramPutsOnTheScreenComesBackInItsPlace) {
  journey.server.on("/block.html", html(block_page("Block Page", kBlockColour)));
  journey.run_program("/block.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Block Page"); }, testing::kFirstPageShown));
  const Box before = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(before.empty());
  const std::string page_window = journey.engine_window_titled("Block Page");
  ASSERT_FALSE(page_window.empty()) << "no window of the engine's shows the page";
  const std::vector<std::string> browser_windows = journey.browser_windows();
  ASSERT_EQ(browser_windows.size(), 1u);
  const std::string& browser_window = browser_windows[0];
  const auto inside_browser_window = [&] {
    const std::string tree = journey.screen->run("xwininfo -tree -id " + browser_window);
    return tree.find(fmt::format("{:#x}", std::stoul(page_window))) != std::string::npos;
  };
  ASSERT_TRUE(inside_browser_window());

  // A window manager that had framed the page's window lets it go onto the screen (as one may
  // while it gives up the frame): the window comes back into the browser's, where it was.
  const std::string root = journey.screen->run("xwininfo -root | awk '/Window id/{print $4}'");
  journey.screen->run("xdotool windowreparent " + page_window + " " + root);
  EXPECT_TRUE(eventually(inside_browser_window, 10s)) << "the page's window stays on the screen";
  const Box after = journey.block(kBlockColour, 190, 110);
  EXPECT_NEAR(after.left, before.left, 2);
  EXPECT_NEAR(after.top, before.top, 2);
}

TEST_F(DesktopJourneys, FindShowsItsMatchAsTheSelectionAndZoomEnlargesThePage) {
  journey.server.on(
      "/words.html",
      html("<!doctype html><title>Word Page</title><style>body{margin:0;background:#fff}"
           "#b{width:200px;height:120px;background:#1E90FF}p{font:40px sans-serif}</style>"
           "<div id=b></div><p>a haystack with one needle</p>"));
  journey.run_program("/words.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Word Page"); }, testing::kFirstPageShown));
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());

  // The match is selected as the page's own selection, not an inactive one, while the find bar
  // has the keyboard.
  constexpr uint32_t kSelectionColour = 0x3367D1;
  journey.screen->run("xdotool key ctrl+f");
  journey.screen->run("xdotool sleep 0.5 type --delay 30 needle");
  Box match;
  EXPECT_TRUE(eventually([&] {
    match = find_colour(journey.screen->capture(), kSelectionColour);
    return match.width() >= 80 && match.height() >= 30;
  })) << "no selected match: "
      << match.width() << "x" << match.height();

  // Zoomed in, the page's block is drawn larger.
  journey.screen->run("xdotool key Escape sleep 0.5 key ctrl+equal");
  EXPECT_FALSE(journey.block(kBlockColour, 215, 130).empty()) << "zoom did not enlarge the page";
}

}  // namespace
}  // namespace orbitnest
