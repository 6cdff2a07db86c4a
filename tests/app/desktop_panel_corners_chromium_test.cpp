// The browser's floating panels over a page on a desktop without a compositor: the command
// palette and the peek have rounded corners, and around each corner the page shows, as it does
// everywhere else around a panel, never a black square.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest::testing {
namespace {

class DesktopPanelCorners : public DesktopJourneys {
 protected:
  // The largest browser window in sight that was not among `before`: the panel that just opened
  // (rather than a pill beside it).
  std::string panel_not_in(const std::vector<std::string>& before) const {
    std::string found;
    eventually([&] {
      int largest = 0;
      for (const std::string& id : journey.browser_windows()) {
        if (std::find(before.begin(), before.end(), id) != before.end() ||
            journey.screen->run("xwininfo -id " + id).find("IsViewable") == std::string::npos)
          continue;
        const WindowGeometry area = journey.geometry(id);
        if (area.width * area.height > largest) {
          largest = area.width * area.height;
          found = id;
        }
      }
      return !found.empty();
    });
    return found;
  }

  // The panel's outermost corner pixels that lie over the page (below `page_top`) and show
  // something else than the page showed there before the panel opened, as "x,y=rrggbb (page
  // rrggbb)" for a failure message; empty when the page shows at every one.
  std::string corners_not_showing(const std::string& panel,
                                  int page_top,
                                  const appkit::draw::Bitmap& page) const {
    const WindowGeometry area = journey.geometry(panel);
    const auto screen = journey.screen->capture();
    std::string wrong;
    for (const auto& [x, y] : {std::pair{area.x, area.y},
                               {area.x + area.width - 1, area.y},
                               {area.x, area.y + area.height - 1},
                               {area.x + area.width - 1, area.y + area.height - 1}}) {
      if (y < page_top)
        continue;
      const uint32_t shown = screen.at(x, y);
      if (!near_colour(shown, page.at(x, y) & 0xFFFFFF))
        wrong += fmt::format(" {},{}={:06X} (page {:06X})", x, y, shown & 0xFFFFFF,
                             page.at(x, y) & 0xFFFFFF);
    }
    return wrong;
  }
};

TEST_F(DesktopPanelCorners, ThePageShowsAroundThePalettesAndThePeeksRoundedCorners) {
  // A page of one colour but for a link block to peek at, and a peeked page of white.
  journey.server.on(
      "/page.html",
      html(fmt::format("<!doctype html><title>Coloured Page</title><style>html,body{{margin:0;"
                       "height:100%;background:#{:06X}}}a{{position:absolute;left:40px;top:40px;"
                       "width:200px;height:120px;background:#{:06X}}}</style><a href=/peeked.html></a>",
                       kOtherColour, kBlockColour)));
  journey.server.on("/peeked.html",
                    html("<!doctype html><title>Peeked Page</title><body style=background:#fff>"));
  journey.run_program("/page.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Coloured Page"); }, testing::kFirstPageShown));
  const Box link = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(link.empty());
  const int page_top = link.top - 40;

  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", link.right + 200, link.bottom + 200));
  std::vector<std::string> before = journey.browser_windows();
  auto page = journey.screen->capture();
  journey.run("xdotool key ctrl+k");
  const std::string palette = panel_not_in(before);
  ASSERT_FALSE(palette.empty()) << "the palette did not show";
  std::string wrong;
  EXPECT_TRUE(eventually([&] { return (wrong = corners_not_showing(palette, page_top, page)).empty(); }))
      << "the palette's corners over the page show" << wrong;
  journey.run("xdotool key Escape");
  ASSERT_TRUE(eventually([&] {
    return journey.screen->run("xwininfo -id " + palette + " 2>&1").find("IsViewable") == std::string::npos;
  }));

  before = journey.browser_windows();
  page = journey.screen->capture();
  journey.run(fmt::format("xdotool mousemove --sync {} {} keydown shift click 1 keyup shift",
                          link.left + 100, link.top + 60));
  const std::string peek = panel_not_in(before);
  ASSERT_FALSE(peek.empty()) << "the peek did not show";
  ASSERT_TRUE(eventually([&] { return requested(journey.server, "/peeked.html"); }));
  EXPECT_TRUE(eventually([&] { return (wrong = corners_not_showing(peek, page_top, page)).empty(); }))
      << "the peek's corners over the page show" << wrong;
}

}  // namespace
}  // namespace orbitnest::testing
