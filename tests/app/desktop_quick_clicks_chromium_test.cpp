// Quick clicks on the browser's own controls on the desktop, with real X input under a window
// manager: a click whose press and release come straight after one another (a touchpad's tap)
// chooses a tab in the strip as one held a while does, whether the page or the omnibar had the
// keyboard before it, and over and over in both directions.

#include <chrono>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using testing::block_page;
using testing::eventually;
using testing::find_colour;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;

class DesktopQuickClicks : public testing::DesktopJourneys {
 protected:
  // The page of that colour shows, and the other page's does not.
  bool shows(uint32_t colour) const {
    const auto screen = journey.screen->capture();
    const uint32_t other = colour == kBlockColour ? kOtherColour : kBlockColour;
    return !find_colour(screen, colour).empty() && find_colour(screen, other).empty();
  }
};

TEST_F(DesktopQuickClicks, ATabClickedWithPressAndReleaseAtOnceIsChosen) {
  journey.server.on("/first.html", html(block_page("First Page", kBlockColour)));
  journey.server.on("/second.html", html(block_page("Second Page", kOtherColour)));
  if (!start_managed("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("First Page"); }, testing::kFirstPageShown));
  const std::string browser = journey.browser_windows().front();
  ASSERT_TRUE(journey.place(browser, 1000, 700));
  journey.run(fmt::format("xdotool key ctrl+t sleep 0.5 type --delay 40 '{}'",
                          journey.server.url("/second.html").substr(std::strlen("http://"))));
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return shows(kOtherColour); })) << "the second tab did not open";

  // The page's block is 40 points in from the page's top left, and the page starts below the
  // 40-point tab bar and the 50-point toolbar. Two tabs of the widest kind follow the space
  // button in the middle of the bar.
  const testing::Box page = journey.block(kOtherColour, 150, 90);
  ASSERT_FALSE(page.empty());
  const int left = page.left - 40;
  const int strip_y = page.top - 40 - 90 + 20;
  const int tab_x[] = {left + 296, left + 510};
  const uint32_t tab_colour[] = {kBlockColour, kOtherColour};

  struct Case {
    const char* keyboard_at;  // where the keyboard is before the click
    const char* click;        // the click, as xdotool sends it
    int tab;
  };
  const Case cases[] = {
      {"page", "mousedown 1 mouseup 1", 0}, {"page", "mousedown 1 mouseup 1", 1},
      {"page", "click 1", 0},               {"omnibar", "mousedown 1 mouseup 1", 1},
      {"omnibar", "click 1", 0},            {"page", "mousedown 1 mouseup 1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("the keyboard on the {}, xdotool {} on tab {}", c.keyboard_at,
                             c.click, c.tab + 1));
    if (std::strcmp(c.keyboard_at, "page") == 0) {
      journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", page.left + 20,
                              page.bottom + 60));
    } else {
      journey.run("xdotool key ctrl+l");
    }
    journey.run("xdotool sleep 0.3");
    journey.run(fmt::format("xdotool mousemove --sync {} {} {}", tab_x[c.tab], strip_y, c.click));
    EXPECT_TRUE(eventually([&] { return shows(tab_colour[c.tab]); }, std::chrono::seconds(10)))
        << "the tab clicked was not chosen";
  }
}

}  // namespace
}  // namespace orbitnest
