// The developer tools on the desktop as a person meets them: opened with Alt+Ctrl+I on a page,
// their window shows that page's tools as for a page of one's own (elements, styles and the rest
// side by side), with no picture of the page in it, on the first open and on the next, however
// long they stay open.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::testing {
namespace {

using namespace std::chrono_literals;

class DesktopDeveloperTools : public DesktopJourneys {
 protected:
  // The browser's window of the developer tools in sight; empty when there is none.
  std::string shown_tools() const {
    for (const std::string& id : journey.browser_windows()) {
      if (journey.screen->run("xdotool getwindowname " + id).find("DevTools") != std::string::npos &&
          journey.screen->run("xwininfo -id " + id).find("IsViewable") != std::string::npos)
        return id;
    }
    return {};
  }
  // The same, once it shows.
  std::string tools_window() const {
    std::string found;
    eventually([&] { return !(found = shown_tools()).empty(); });
    return found;
  }

  // How many pixels of the window's area on the screen `marked` picks.
  int pixels_in(const std::string& window, const std::function<bool(uint32_t)>& marked) const {
    const WindowGeometry area = journey.geometry(window);
    const auto screen = journey.screen->capture();
    int count = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, screen.height); ++y) {
      for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, screen.width); ++x)
        count += marked(screen.at(x, y)) ? 1 : 0;
    }
    return count;
  }
};

TEST_F(DesktopDeveloperTools, TheToolsShowThePagesToolsAndNoPictureOfThePage) {
  // A page that is mostly one block of its colour: any picture of it shows that colour widely.
  journey.server.on(
      "/inspected.html",
      html(fmt::format("<!doctype html><title>Inspected Page</title><style>body{{margin:0;"
                       "background:#fff}}#b{{position:absolute;left:40px;top:40px;width:600px;"
                       "height:400px;background:#{:06X}}}</style><div id=b></div>",
                       kBlockColour)));
  if (!start_managed("/inspected.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Inspected Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 590, 390);
  ASSERT_FALSE(block.empty());

  for (const char* open : {"the first open", "the second open"}) {
    SCOPED_TRACE(open);
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 40, block.top + 40));
    journey.run("xdotool key ctrl+alt+i");
    const std::string window = tools_window();
    ASSERT_FALSE(window.empty()) << "the developer tools did not show";
    // Their contents come: the tabs, the elements and the styles, dark writing on light.
    ASSERT_TRUE(eventually([&] { return pixels_in(window, dark) > 400; }))
        << "the developer tools' window stays empty";
    // And stay the tools alone: the remote layout's picture of the page never takes a part of
    // the window, not even seconds after it showed.
    const auto until = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(4));
    while (std::chrono::steady_clock::now() < until) {
      const int page_pixels =
          pixels_in(window, [](uint32_t pixel) { return near_colour(pixel, kBlockColour); });
      ASSERT_LT(page_pixels, 1000) << "the developer tools show a picture of the page";
      std::this_thread::sleep_for(250ms);
    }
    journey.run("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    ASSERT_TRUE(eventually([&] { return shown_tools().empty(); })) << "the developer tools did not close";
  }
}

}  // namespace
}  // namespace orbitnest::testing
