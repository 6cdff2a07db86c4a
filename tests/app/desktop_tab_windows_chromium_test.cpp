// The engine's windows behind a browser window's tabs, on the desktop under a window manager with
// real keys: the tabs opened with Ctrl+T and a typed address are tabs of one window of the
// engine's (each window costs the engine several megabytes, a tab far less), and each tab chosen
// shows its own page in its place and takes the keys typed into it.

#include <chrono>
#include <cstring>
#include <sstream>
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
using testing::last_typed;
using testing::requested;

constexpr uint32_t kThirdColour = 0x2EA043;

class DesktopTabWindows : public testing::DesktopJourneys {
 protected:
  // The engine's top-level windows with a browser's role: one per window of its own it made.
  int engine_browser_windows() const {
    int count = 0;
    std::istringstream ids(journey.screen->run("xdotool search --classname '^chromium \\('"));
    for (std::string id; std::getline(ids, id);) {
      if (journey.screen->run("xprop -id " + id + " WM_WINDOW_ROLE").find("\"browser\"") !=
          std::string::npos)
        ++count;
    }
    return count;
  }

  bool shown_alone(uint32_t colour) const {
    const auto screen = journey.screen->capture();
    for (uint32_t other : {kBlockColour, kOtherColour, kThirdColour}) {
      if (find_colour(screen, other).empty() != (other != colour))
        return false;
    }
    return true;
  }

  // Ctrl+T and the address of `path`, then Return.
  void open_tab(const std::string& path) {
    journey.run(fmt::format("xdotool key ctrl+t sleep 0.5 type --delay 40 '{}'",
                            journey.server.url(path).substr(std::strlen("http://"))));
    journey.run("xdotool key Return");
  }
};

TEST_F(DesktopTabWindows, TabsOpenedInAWindowShareOneEngineWindowAndEachShowsWhenChosen) {
  journey.server.on("/first.html", html(block_page("First Page", kBlockColour)));
  journey.server.on("/second.html", html(block_page("Second Page", kOtherColour)));
  journey.server.on("/third.html", html(block_page("Third Page", kThirdColour)));
  if (!start_managed("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return shown_alone(kBlockColour); }, testing::kFirstPageShown));
  const int windows_with_one_tab = engine_browser_windows();
  ASSERT_GE(windows_with_one_tab, 1);

  open_tab("/second.html");
  ASSERT_TRUE(eventually([&] { return shown_alone(kOtherColour); }))
      << "the second tab's page does not show alone";
  open_tab("/third.html");
  ASSERT_TRUE(eventually([&] { return shown_alone(kThirdColour); }))
      << "the third tab's page does not show alone";
  EXPECT_EQ(engine_browser_windows(), windows_with_one_tab)
      << "the engine made a window for each tab";

  // Each tab chosen shows its page where the others showed theirs, and the keys typed into it.
  for (const auto& [key, colour] :
       {std::pair{"ctrl+1", kBlockColour}, std::pair{"ctrl+2", kOtherColour},
        std::pair{"ctrl+3", kThirdColour}, std::pair{"ctrl+1", kBlockColour}}) {
    journey.run(fmt::format("xdotool key {}", key));
    ASSERT_TRUE(eventually([&] { return shown_alone(colour); })) << key << " shows another page";
  }
  const testing::Box block = journey.block(kBlockColour, 150, 90);
  ASSERT_FALSE(block.empty());
  // The page's field, below its block.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1 sleep 0.3 type --delay 40 abc",
                          block.left + 20, block.bottom + 50));
  EXPECT_TRUE(eventually([&] { return last_typed(journey.server) == "abc"; }))
      << "the first page's field has \"" << last_typed(journey.server) << "\"";
  EXPECT_EQ(engine_browser_windows(), windows_with_one_tab);
}

}  // namespace
}  // namespace orbitnest
