// A high-density screen: with the desktop's scale set as a person sets it (the Xft.dpi resource,
// or a settings manager's window scale), the browser's own views and the page are drawn at it
// alike, and follow it when it changes while the browser runs.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;

// The browser window's smallest size in points.
constexpr std::pair<int, int> kSmallestWindow{880, 580};

class DesktopHighDensity : public testing::DesktopJourneys {
 protected:
  // A page that shows a 100 x 100 CSS pixel block and keeps its devicePixelRatio in its title.
  void serve_page() {
    journey.server.on(
        "/dense.html",
        html(fmt::format("<!doctype html><title>DPR</title><style>body{{margin:0;background:#fff}}"
                         "#b{{position:absolute;left:20px;top:20px;width:100px;height:100px;"
                         "background:#{:06X}}}</style><div id=b></div><script>"
                         "setInterval(()=>document.title='DPR '+devicePixelRatio,100)</script>",
                         kBlockColour)));
  }
  // The page's block as drawn now, once it is about `side` pixels square.
  bool block_is(int side) {
    return eventually([&] {
      const Box block = testing::find_colour(journey.screen->capture(), kBlockColour);
      last_block = block;
      return !block.empty() && std::abs(block.width() - side) <= 2 && std::abs(block.height() - side) <= 2;
    });
  }
  // How far below the top of the browser's window the page starts, in pixels: the height of the
  // tab strip and the toolbar.
  int page_top_in_window() {
    const std::string page = journey.engine_window_titled(page_title);
    const std::vector<std::string> windows = journey.browser_windows();
    if (page.empty() || windows.empty()) return -1;
    return absolute_top(page) - absolute_top(windows.front());
  }
  // Where the window's top is on the screen, as xwininfo tells it (whatever frame a window
  // manager put round it).
  int absolute_top(const std::string& window) {
    const std::string info = journey.screen->run("xwininfo -id " + window);
    const auto at = info.find("Absolute upper-left Y:");
    return at == std::string::npos ? -100000 : std::atoi(info.c_str() + at + 22);
  }
  // The page says its devicePixelRatio is this, and its block and the bars above it are drawn at
  // it: `bars` is the bars' height at 1x, measured the first time.
  void expect_drawn_at(int scale, int& bars) {
    // Followed by the window's own suffix, so that "DPR 2" is not found in "DPR 2.5".
    page_title = fmt::format("DPR {} ", scale);
    ASSERT_TRUE(eventually([&] { return journey.window_titled(page_title); }))
        << "the page never reported a devicePixelRatio of " << scale;
    EXPECT_TRUE(block_is(100 * scale)) << "the page's block is " << last_block.width() << " x "
                                       << last_block.height() << " at " << scale << "x";
    int top = -1;
    if (bars < 0) {
      // Once the window has settled at its size: the same height for a second.
      int last = -2;
      ASSERT_TRUE(eventually([&] {
        top = page_top_in_window();
        const bool settled = top > 0 && top == last;
        last = top;
        if (!settled) std::this_thread::sleep_for(std::chrono::seconds(1));
        return settled;
      }));
      bars = top / scale;
    }
    EXPECT_TRUE(eventually([&] {
      top = page_top_in_window();
      return std::abs(top - bars * scale) <= scale;
    })) << "the bars above the page are " << top << " pixels high at " << scale << "x, " << bars << " at 1x";
    // The window keeps its size in points whichever way the scale went (a window the screen held
    // below the browser's smallest size at 2x may take that size).
    std::pair<int, int> pixels = window_pixels();
    if (!points) {
      points = std::pair{pixels.first / scale, pixels.second / scale};
      return;
    }
    const std::pair<int, int> kept{std::max(points->first, kSmallestWindow.first),
                                   std::max(points->second, kSmallestWindow.second)};
    EXPECT_TRUE(eventually([&] {
      pixels = window_pixels();
      return std::abs(pixels.first - kept.first * scale) <= scale &&
             std::abs(pixels.second - kept.second * scale) <= scale;
    })) << "the window is " << pixels.first << " x " << pixels.second << " pixels at " << scale << "x, "
        << points->first << " x " << points->second << " points before";
    points = kept;
  }
  // The browser window's size on the screen, as xwininfo tells it.
  std::pair<int, int> window_pixels() {
    const std::vector<std::string> windows = journey.browser_windows();
    if (windows.empty()) return {-1, -1};
    const std::string info = journey.screen->run("xwininfo -id " + windows.front());
    const auto width = info.find("Width:");
    const auto height = info.find("Height:");
    if (width == std::string::npos || height == std::string::npos) return {-1, -1};
    return {std::atoi(info.c_str() + width + 6), std::atoi(info.c_str() + height + 7)};
  }
  // Loads the X resources as a desktop's session does at login.
  void load_resources(const std::string& resources) { journey.run("xrdb -load <<'END'\n" + resources + "\nEND\n"); }
  void fit_browser_window() {
    const std::vector<std::string> windows = journey.browser_windows();
    ASSERT_FALSE(windows.empty());
    journey.run(fmt::format("xdotool windowsize {0} 1500 900 windowmove {0} 0 0", windows.front()));
  }

  std::string page_title;
  Box last_block;
  // The browser window's size in points at the first scale it was drawn at.
  std::optional<std::pair<int, int>> points;
};

TEST_F(DesktopHighDensity, XftDpi192DrawsTheBrowserAndThePageAtTwiceAndAChangeIsFollowed) {
  if (!journey.start_window_manager(skip_reason)) GTEST_SKIP() << skip_reason;
  load_resources("Xft.dpi: 192");
  serve_page();
  journey.run_program("/dense.html");
  ASSERT_TRUE(eventually([&] { return journey.window_titled("DPR 2"); }, testing::kFirstPageShown));
  fit_browser_window();
  int bars = -1;
  expect_drawn_at(2, bars);
  // At 1x the bars are half as high: the browser's views were at 2x, not merely the page.
  load_resources("Xft.dpi: 96");
  expect_drawn_at(1, bars);
  // Zoomed to 125% on a screen of another scale than the engine started with, and with the
  // screen's scale changed while zoomed: the page is drawn at the screen's scale times the zoom.
  journey.run("xdotool key ctrl+equal key ctrl+equal");
  EXPECT_TRUE(eventually([&] { return journey.window_titled("DPR 1.25"); }))
      << "at 1x and 125% the page reports no devicePixelRatio of 1.25";
  EXPECT_TRUE(block_is(125)) << "the page's block is " << last_block.width() << " at 1x and 125%";
  load_resources("Xft.dpi: 192");
  EXPECT_TRUE(eventually([&] { return journey.window_titled("DPR 2.5"); }))
      << "at 2x and 125% the page reports no devicePixelRatio of 2.5";
  EXPECT_TRUE(block_is(250)) << "the page's block is " << last_block.width() << " at 2x and 125%";
  journey.run("xdotool key ctrl+0");
  expect_drawn_at(2, bars);
}

TEST_F(DesktopHighDensity, TheSettingsManagersWindowScaleDrawsBothAtTwiceAndAChangeIsFollowed) {
  if (access("/usr/bin/xsettingsd", X_OK) != 0) GTEST_SKIP() << "xsettingsd is not installed";
  if (!journey.start_window_manager(skip_reason)) GTEST_SKIP() << skip_reason;
  const std::string settings = (journey.home.path() / "xsettingsd.conf").string();
  const auto write_settings = [&](int scale) {
    std::ofstream(settings) << fmt::format("Gdk/WindowScalingFactor {}\nGdk/UnscaledDPI {}\nXft/DPI {}\n", scale,
                                           96 * 1024, 96 * 1024 * scale);
  };
  write_settings(2);
  journey.run("xsettingsd -c " + settings + " >/dev/null 2>&1 & echo $! > " + settings + ".pid");
  serve_page();
  journey.run_program("/dense.html");
  ASSERT_TRUE(eventually([&] { return journey.window_titled("DPR 2"); }, testing::kFirstPageShown));
  fit_browser_window();
  int bars = -1;
  expect_drawn_at(2, bars);
  // xsettingsd reads its settings again on a hang-up.
  write_settings(1);
  journey.run("kill -HUP $(cat " + settings + ".pid)");
  expect_drawn_at(1, bars);
  write_settings(2);
  journey.run("kill -HUP $(cat " + settings + ".pid)");
  expect_drawn_at(2, bars);
  journey.run("kill $(cat " + settings + ".pid)");
}

}  // namespace
}  // namespace orbitnest
