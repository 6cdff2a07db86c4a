// Links and text dragged with the mouse on a desktop with a window manager, with real X input:
// a link dragged out of a page (the engine is then the drag's source) and dropped on the
// omnibar opens, and so does an address selected in the page or in another program's field;
// dropped on the tab strip, nothing takes it and the page stays; a drag inside the page is
// still the page's own. Another program's drag played over the protocol shows what the browser
// answers: only its fields take it, not the tab strip nor the page's place, at 1x and at 2x.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"
#include "tests/support/xdnd_drag_source.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested;

// A page with the block (its top left at (40, 40) of the page), a link, an address selected
// as it loads, and a box of its own that reports what is dropped on it.
std::string drag_page(const std::string& selected_address) {
  return fmt::format(
      "<!doctype html><title>Drag Page</title><style>body{{margin:0;background:#fff;"
      "font:28px sans-serif}}#b{{position:absolute;left:40px;top:40px;width:200px;height:120px;"
      "background:#{:06X}}}#l{{position:absolute;left:300px;top:60px}}"
      "#s{{position:absolute;left:40px;top:220px;margin:0}}"
      "#d{{position:absolute;left:300px;top:320px;width:160px;height:60px;background:#8f8}}"
      "#z{{position:absolute;left:600px;top:320px;width:200px;height:120px;background:#f88}}"
      "</style><div id=b></div><a id=l href=\"/linked.html\">Linked page</a>"
      "<p id=s>{}</p><div id=d draggable=true></div><div id=z></div><script>{}"
      "getSelection().selectAllChildren(document.getElementById('s'));"
      "d.ondragstart = (e) => e.dataTransfer.setData('text/plain', 'from the page');"
      "z.ondragover = (e) => e.preventDefault();"
      "z.ondrop = (e) => {{ e.preventDefault(); "
      "report('/dropped-in-page?' + encodeURIComponent(e.dataTransfer.getData('text/plain'))); }};"
      "</script>",
      kBlockColour, selected_address, testing::kInOrderReports);
}

// The bar over the active tab of the top strip, in the dark theme.
constexpr uint32_t kActiveTabBar = 0xD97745;
// Selected text in a GTK entry, in its default theme.
constexpr uint32_t kEntrySelection = 0x3584E4;

class DesktopDrops : public testing::DesktopJourneys {
 protected:
  // Starts the program on the drag page and finds it: false when the journey cannot run here.
  bool start_on_drag_page(int scale = 1) {
    this->scale = scale;
    auto& server = journey.server;
    server.on("/drag.html", html(drag_page(server.url("/selected.html"))));
    server.on("/linked.html", html("<!doctype html><title>Linked Page</title><p>linked"));
    server.on("/selected.html", html("<!doctype html><title>Selected Page</title><p>selected"));
    server.on("/other.html", html("<!doctype html><title>Other Page</title><p>other"));
    if (!journey.start_window_manager(skip_reason))
      return false;
    std::vector<std::pair<std::string, std::string>> environment;
    if (scale != 1)
      environment.emplace_back("ORBITNEST_SCALE", std::to_string(scale));
    journey.run_program("/drag.html", environment);
    EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Drag Page"); },
                           testing::kFirstPageShown));
    // Twice as large, the window is made to fit the screen.
    const auto windows = journey.browser_windows();
    if (scale != 1 && !windows.empty())
      journey.run(
          fmt::format("xdotool windowsize {0} 1500 900 windowmove {0} 0 0", windows.front()));
    page_at();
    return true;
  }
  // Where the page's top left is on the screen, from its block, once the page shows.
  void page_at() {
    const Box block = journey.block(kBlockColour, 190 * scale, 110 * scale);
    ASSERT_FALSE(block.empty());
    page_x = block.left - 40 * scale;
    page_y = block.top - 40 * scale;
  }
  // Where a point of the page (in CSS pixels, above it when negative) is on the screen.
  int x(int page) const { return page_x + page * scale; }
  int y(int page) const { return page_y + page * scale; }
  int omnibar_x() const { return x(300); }
  int omnibar_y() const { return y(-27); }

  // A person's drag with the left button from one place on the screen to another, in small
  // steps as a hand moves, resting at the end for the target to answer before the release.
  void drag(int from_x, int from_y, int to_x, int to_y) const {
    journey.run(
        fmt::format("xdotool mousemove --sync {} {} sleep 0.3 mousedown 1", from_x, from_y));
    constexpr int kSteps = 20;
    for (int step = 1; step <= kSteps; ++step) {
      journey.run(fmt::format("xdotool mousemove {} {} sleep 0.05",
                              from_x + (to_x - from_x) * step / kSteps,
                              from_y + (to_y - from_y) * step / kSteps));
    }
    journey.run(fmt::format("xdotool mousemove {} {} sleep 0.5 mousemove {} {} sleep 0.5 mouseup 1",
                            to_x + 2, to_y, to_x, to_y));
  }

  // The active tab on the strip, below its bar; empty when none shows.
  Box active_tab() const {
    const auto screen = journey.screen->capture();
    Box bar = testing::box_around(
        screen.width, std::min(screen.height, page_y), 0,
        [&](int x, int y) { return testing::near_colour(screen.at(x, y), kActiveTabBar); });
    return bar;
  }

  // Another program's drag, played over the protocol: the tab strip and the page's place refuse
  // it, the omnibar takes it and opens the address.
  void only_the_fields_take_a_drag() {
    const auto windows = journey.browser_windows();
    ASSERT_FALSE(windows.empty());
    const auto window = static_cast<uint32_t>(std::stoul(windows.front()));
    const Box tab = active_tab();
    ASSERT_FALSE(tab.empty()) << "no active tab shows on the strip";
    const int tab_x = (tab.left + tab.right) / 2, tab_y = tab.bottom + 10 * scale;
    testing::XdndDragSource source(journey.screen->display(), journey.server.url("/other.html"),
                                   {"UTF8_STRING", "text/plain;charset=utf-8"});
    int statuses = 0;
    const auto answered = [&](int root_x, int root_y) {
      source.position(window, root_x, root_y);
      ++statuses;
      EXPECT_TRUE(eventually([&] { return source.answers().statuses == statuses; }))
          << "no answer to the drag at " << root_x << "," << root_y;
      return source.answers().accepted;
    };

    source.enter(window);
    EXPECT_FALSE(answered(tab_x, tab_y)) << "the tab strip took the drag";
    EXPECT_TRUE(answered(omnibar_x(), omnibar_y())) << "the omnibar did not take the drag";
    // The page's place is the engine's: the browser takes nothing there.
    EXPECT_FALSE(answered(x(700), y(380))) << "the browser took the drag over the page";
    EXPECT_FALSE(answered(tab_x, tab_y)) << "the tab strip took the drag";
    source.drop(window);
    ASSERT_TRUE(eventually([&] { return source.answers().finished == 1; }));
    EXPECT_FALSE(source.answers().drop_accepted) << "the drop on the tab strip was taken";

    source.enter(window);
    EXPECT_TRUE(answered(omnibar_x(), omnibar_y())) << "the omnibar did not take the drag";
    source.drop(window);
    ASSERT_TRUE(eventually([&] { return source.answers().finished == 2; }));
    EXPECT_TRUE(source.answers().drop_accepted) << "the drop on the omnibar was refused";
    EXPECT_TRUE(eventually([&] { return requested(journey.server, "/other.html"); }))
        << "the address dropped on the omnibar did not open; asked for:\n"
        << testing::requested_targets(journey.server);
    EXPECT_EQ(testing::times_requested(journey.server, "/drag.html"), 1u) << "the page changed";
  }

  int scale = 1;
  int page_x = 0, page_y = 0;
};

TEST_F(DesktopDrops, LinksAndTextDraggedOutOfThePageOpenOnTheOmnibarAndNowhereElse) {
  if (!start_on_drag_page())
    GTEST_SKIP() << skip_reason;
  auto& server = journey.server;

  // A link, dragged from the page to the omnibar.
  drag(x(330), y(75), omnibar_x(), omnibar_y());
  ASSERT_TRUE(eventually([&] { return requested(server, "/linked.html"); }))
      << "the link dropped on the omnibar did not open; asked for:\n"
      << testing::requested_targets(server);
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Linked Page"); }));
  journey.run("xdotool key alt+Left");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Drag Page"); }));
  page_at();

  // The link dropped on the tab strip: nothing there takes it, and the page stays.
  const Box tab = active_tab();
  ASSERT_FALSE(tab.empty()) << "no active tab shows on the strip";
  drag(x(330), y(75), (tab.left + tab.right) / 2, tab.bottom + 10 * scale);

  // The address selected in the page, dragged to the omnibar.
  drag(x(80), y(240), omnibar_x(), omnibar_y());
  ASSERT_TRUE(eventually([&] { return requested(server, "/selected.html"); }))
      << "the selected address dropped on the omnibar did not open; asked for:\n"
      << testing::requested_targets(server);
  EXPECT_EQ(testing::times_requested(server, "/linked.html"), 1u)
      << "the link dropped on the tab strip opened";
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Selected Page"); }));
}

TEST_F(DesktopDrops, ADragInsideThePageIsThePagesOwn) {
  if (!start_on_drag_page())
    GTEST_SKIP() << skip_reason;
  drag(x(380), y(350), x(700), y(380));
  EXPECT_TRUE(eventually([&] {
    return testing::requested_target(journey.server, "/dropped-in-page?from%20the%20page");
  })) << "the page's own drop did not happen; asked for:\n"
      << testing::requested_targets(journey.server);
}

TEST_F(DesktopDrops, TextDraggedFromAnotherProgramOpensOnTheOmnibar) {
  if (access("/usr/bin/zenity", X_OK) != 0)
    GTEST_SKIP() << "zenity is not installed";
  if (!start_on_drag_page())
    GTEST_SKIP() << skip_reason;
  // Another program's field (a GTK entry) holding an address, all of it selected as it opens,
  // placed below the page's boxes.
  const std::string pid =
      journey.screen->run(fmt::format("zenity --entry --title='Drag Source' --text=Address "
                                      "--entry-text='{}' >/dev/null 2>&1 & echo $!",
                                      journey.server.url("/other.html")));
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Drag Source"); }));
  journey.run(
      fmt::format("xdotool search --name 'Drag Source' windowmove --sync {} {}", x(40), y(460)));
  // The selected text, as GTK highlights it in the entry.
  Box selected;
  ASSERT_TRUE(eventually([&] {
    const std::string id = journey.search("--name 'Drag Source'");
    const testing::WindowGeometry at = journey.geometry(id.substr(0, id.find('\n')));
    const auto screen = journey.screen->capture();
    selected = testing::box_around(screen.width, std::min(screen.height, at.y + at.height), at.y,
                                   [&](int x, int y) {
                                     return x >= at.x && x < at.x + at.width &&
                                            testing::near_colour(screen.at(x, y), kEntrySelection);
                                   });
    return !selected.empty() && selected.width() > 60;
  })) << "the other program's field shows no selected address";
  drag((selected.left + selected.right) / 2, (selected.top + selected.bottom) / 2, omnibar_x(),
       omnibar_y());
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/other.html"); }))
      << "the address dragged from another program did not open; asked for:\n"
      << testing::requested_targets(journey.server);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Other Page"); }));
  journey.run("kill " + pid);
}

TEST_F(DesktopDrops, OnlyTheBrowsersFieldsTakeADragFromAnotherProgram) {
  if (!start_on_drag_page())
    GTEST_SKIP() << skip_reason;
  only_the_fields_take_a_drag();
}

TEST_F(DesktopDrops, OnlyTheBrowsersFieldsTakeADragAtTwiceTheScale) {
  if (!start_on_drag_page(2))
    GTEST_SKIP() << skip_reason;
  only_the_fields_take_a_drag();
}

}  // namespace
}  // namespace orbitnest
