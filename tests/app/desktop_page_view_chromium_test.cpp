// The page in its view, on the engine's own window: a zoomed page still fills its view, scrolls
// to its end and takes clicks where they land; the page is laid out at its view's size from its
// start, through resizes and zoom, whatever else resizes the engine's window; and a page that
// asks a question stays in sight behind the browser's dialog, which takes the keyboard; Ctrl and
// the wheel zoom the page through the browser.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::eventually;
using testing::find_colour;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;
using testing::WindowGeometry;

constexpr uint32_t kEndColour = 0xE000F0;

class DesktopPageView : public testing::DesktopJourneys {};

// The browser's window at a size that fits the journey's screen.
void fit_browser_window(const testing::DesktopJourney& journey, int width, int height) {
  const std::vector<std::string> windows = journey.browser_windows();
  const std::string window = windows.empty() ? std::string() : windows.front();
  journey.run(fmt::format("xdotool windowsize {0} {1} {2} windowmove {0} 0 0", window, width,
                          height));
}

// The size the page reports in its title ("<width>x<height>"), as its engine window's name shows
// it.
struct PageSize {
  int width = -1, height = -1;
};

PageSize reported_size(const testing::DesktopJourney& journey, const std::string& window) {
  const std::string name = journey.screen->run("xdotool getwindowname " + window);
  PageSize size;
  if (std::sscanf(name.c_str(), "Size %dx%d", &size.width, &size.height) != 2)
    return {};
  return size;
}

// The engine's window is the page's; its parent (the holder the view places) is the view.
WindowGeometry parent_geometry(const testing::DesktopJourney& journey, const std::string& window) {
  const std::string tree = journey.screen->run("xwininfo -tree -id " + window);
  const auto at = tree.find("Parent window id: ");
  if (at == std::string::npos)
    return {};
  const unsigned long parent = std::strtoul(tree.c_str() + at + 18, nullptr, 16);
  return journey.geometry(std::to_string(parent));
}

TEST_F(DesktopPageView, AZoomedPageFillsItsViewScrollsToItsEndAndTakesClicksWhereTheyLand) {
  // A block at the page's right edge, one to click and one at its far end, on a long page.
  journey.server.on(
      "/zoom.html",
      html(fmt::format(
          "<!doctype html><title>Zoom Page</title><style>body{{margin:0;background:#fff}}"
          "#r{{position:absolute;right:0;top:0;width:60px;height:200px;background:#{:06X}}}"
          "#c{{position:absolute;left:40px;top:260px;width:200px;height:120px;"
          "background:#{:06X}}}#e{{position:absolute;left:40px;top:3000px;width:200px;"
          "height:60px;background:#{:06X}}}</style><div id=r></div><div id=c></div>"
          "<div id=e></div><script>c.onclick=()=>document.title='Clicked '+innerWidth</script>",
          kOtherColour, kBlockColour, kEndColour)));
  journey.run_program("/zoom.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Zoom Page"); }, testing::kFirstPageShown));
  fit_browser_window(journey, 1000, 700);
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());
  const std::string page_window = journey.engine_window_titled("Zoom Page");
  ASSERT_FALSE(page_window.empty()) << "the page is not in a window of the engine's";
  // The keyboard in the page, as after any click on it.
  const Box start = journey.block(kBlockColour, 190, 110);
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", start.left + 100,
                          start.bottom + 60));

  // 110%, 125%, 150%: the right block is whole at the view's right edge (beside the scroll bar),
  // drawn at the zoom, and nothing of the view is left blank.
  for (const double zoom : {1.1, 1.25, 1.5}) {
    SCOPED_TRACE(zoom);
    journey.run("xdotool key ctrl+equal");
    const WindowGeometry view = journey.geometry(page_window);
    Box right;
    EXPECT_TRUE(eventually([&] {
      right = find_colour(journey.screen->capture(), kOtherColour);
      return !right.empty() && std::abs(right.width() - 60 * zoom) <= 4 &&
             std::abs(right.height() - 200 * zoom) <= 4 &&
             right.right >= view.x + view.width - 25 && right.right < view.x + view.width;
    })) << "right block " << right.left << ".." << right.right << " (" << right.width() << "x"
        << right.height() << "), view " << view.x << "+" << view.width;
  }

  // A click on the block lands on it, and the page's CSS viewport is the view's at 150%.
  const Box target = journey.block(kBlockColour, 290, 170);
  ASSERT_FALSE(target.empty());
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", target.left + 20,
                          target.top + 20));
  const WindowGeometry view = journey.geometry(page_window);
  EXPECT_TRUE(eventually([&] {
    return journey.window_titled(
               fmt::format("Clicked {}", static_cast<int>(std::lround(view.width / 1.5)))) ||
           journey.window_titled(
               fmt::format("Clicked {}", static_cast<int>(view.width / 1.5)));
  })) << "no click, or the page is not laid out at its view's width: "
      << journey.screen->run("xdotool getwindowname " + page_window);

  // The page scrolls to its end: the last block shows whole inside the view.
  journey.run("xdotool key End");
  Box end;
  EXPECT_TRUE(eventually([&] {
    end = find_colour(journey.screen->capture(), kEndColour);
    return !end.empty() && std::abs(end.height() - 60 * 1.5) <= 4 &&
           end.bottom < view.y + view.height;
  })) << "end block " << end.top << ".." << end.bottom << ", view " << view.y << "+"
      << view.height;

  // The next page of the site comes at the same zoom, still filling the view.
  journey.run("xdotool key ctrl+l sleep 0.3");
  journey.run(fmt::format("xdotool type --delay 20 '{}'", journey.server.url("/zoom.html?again")));
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return testing::requested_target(journey.server, "/zoom.html?again"); }));
  Box right;
  EXPECT_TRUE(eventually([&] {
    right = find_colour(journey.screen->capture(), kOtherColour);
    return !right.empty() && std::abs(right.width() - 90) <= 4 &&
           right.right >= view.x + view.width - 25 && right.right < view.x + view.width;
  })) << "after a load, right block " << right.left << ".." << right.right;

  // Zoomed out to 80%: the page is drawn smaller and laid out wider, so it still reaches the
  // view's right edge (a page only drawn smaller would leave the view's right part blank), and a
  // click still lands on the block under the pointer.
  journey.run("xdotool key ctrl+0 key ctrl+minus key ctrl+minus");
  EXPECT_TRUE(eventually([&] {
    right = find_colour(journey.screen->capture(), kOtherColour);
    return !right.empty() && std::abs(right.width() - 48) <= 3 &&
           right.right >= view.x + view.width - 25 && right.right < view.x + view.width;
  })) << "at 80%, right block " << right.left << ".." << right.right << " (" << right.width()
      << " wide), view " << view.x << "+" << view.width;
  const Box smaller = journey.block(kBlockColour, 150, 90);
  ASSERT_FALSE(smaller.empty());
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", smaller.right - 10,
                          smaller.bottom - 10));
  EXPECT_TRUE(eventually([&] {
    return journey.window_titled(
               fmt::format("Clicked {}", static_cast<int>(std::lround(view.width / 0.8)))) ||
           journey.window_titled(fmt::format("Clicked {}", static_cast<int>(view.width / 0.8)));
  })) << "no click at 80%, or the page is not laid out at its view's width over the zoom: "
      << journey.screen->run("xdotool getwindowname " + page_window);
}

// The engine would zoom the page by itself on Ctrl and the wheel, the browser not knowing: its
// zoom keys then went on from the zoom it last set.
TEST_F(DesktopPageView, CtrlAndTheWheelZoomThePageAsTheBrowsersZoomKeysDo) {
  journey.server.on(
      "/wheel.html",
      html(fmt::format("<!doctype html><title>Wheel Page</title><style>body{{margin:0;"
                       "background:#fff}}#r{{position:absolute;right:0;top:0;width:60px;"
                       "height:200px;background:#{:06X}}}#c{{position:absolute;left:40px;"
                       "top:260px;width:200px;height:120px;background:#{:06X}}}</style>"
                       "<div id=r></div><div id=c></div>",
                       kOtherColour, kBlockColour)));
  journey.run_program("/wheel.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Wheel Page"); }, testing::kFirstPageShown));
  fit_browser_window(journey, 1000, 700);
  const Box start = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(start.empty());
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", start.left + 100,
                          start.bottom + 60));
  // The right block's width at each step: 60 px at 100%.
  auto shows_zoom = [&](double zoom) {
    Box right;
    const bool shown = eventually([&] {
      right = find_colour(journey.screen->capture(), kOtherColour);
      return !right.empty() && std::abs(right.width() - 60 * zoom) <= 4;
    });
    if (!shown)
      ADD_FAILURE() << "at " << zoom << " the right block is " << right.width() << " px wide";
    return shown;
  };
  journey.run("xdotool keydown ctrl click 4 sleep 0.3 click 4 keyup ctrl");
  ASSERT_TRUE(shows_zoom(1.25));
  journey.run("xdotool key ctrl+equal");
  EXPECT_TRUE(shows_zoom(1.5)) << "the zoom keys did not go on from the wheel's zoom";
  journey.run("xdotool keydown ctrl click 5 keyup ctrl");
  EXPECT_TRUE(shows_zoom(1.25));
}

TEST_F(DesktopPageView, ThePageIsLaidOutAtItsViewsSizeThroughResizesZoomAndOthersResizingIt) {
  journey.server.on(
      "/size.html",
      html("<!doctype html><title>Size</title><style>body{margin:0;background:#fff}"
           "#b{width:200px;height:120px;background:#1E90FF}</style><div id=b></div><script>"
           "setInterval(()=>{document.title='Size '+innerWidth+'x'+innerHeight},100)</script>"));
  journey.run_program("/size.html");
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Size "); }, testing::kFirstPageShown));
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());
  const std::string page_window = journey.engine_window_titled("Size ");
  ASSERT_FALSE(page_window.empty()) << "the page is not in a window of the engine's";

  // The engine's window fills its place in the view, and the page fills the engine's window.
  const auto laid_out_at_view = [&](double zoom) {
    const WindowGeometry view = parent_geometry(journey, page_window);
    const WindowGeometry page = journey.geometry(page_window);
    const PageSize size = reported_size(journey, page_window);
    return view.width > 100 && page.width == view.width && page.height == view.height &&
           std::abs(size.width - view.width / zoom) <= 1 &&
           std::abs(size.height - view.height / zoom) <= 1;
  };
  const auto explain = [&] {
    const WindowGeometry view = parent_geometry(journey, page_window);
    const WindowGeometry page = journey.geometry(page_window);
    const PageSize size = reported_size(journey, page_window);
    return fmt::format("view {}x{}, engine window {}x{}, page {}x{}", view.width, view.height,
                       page.width, page.height, size.width, size.height);
  };
  EXPECT_TRUE(eventually([&] { return laid_out_at_view(1); })) << "at start: " << explain();

  fit_browser_window(journey, 900, 640);
  EXPECT_TRUE(eventually([&] { return laid_out_at_view(1); })) << "resized: " << explain();
  const Box block = journey.block(kBlockColour, 190, 110);
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 100,
                          block.bottom + 60));

  // Something else (the engine taking the screen for itself, a window manager that had framed
  // it) resizes the engine's window: it comes back to its view's size.
  journey.run(fmt::format("xdotool windowsize {} 1400 1000", page_window));
  EXPECT_TRUE(eventually([&] { return laid_out_at_view(1); }, 10s))
      << "resized by another: " << explain();

  // Steps in quick succession, the first before the engine is ready to zoom: the last one holds.
  journey.run("xdotool key ctrl+equal key ctrl+equal key ctrl+equal key ctrl+minus");
  EXPECT_TRUE(eventually([&] { return laid_out_at_view(1.25); })) << "zoomed: " << explain();
  journey.run("xdotool key ctrl+0");
  EXPECT_TRUE(eventually([&] { return laid_out_at_view(1); })) << "zoom reset: " << explain();
}

TEST_F(DesktopPageView, APageStaysInSightBehindItsQuestionWhichTakesTheKeyboard) {
  journey.server.on(
      "/ask.html",
      html("<!doctype html><title>Ask Page</title><style>body{margin:0;background:#fff}"
           "#b{position:absolute;left:40px;top:40px;width:200px;height:120px;"
           "background:#10A0A0}</style><div id=b></div><script>b.onclick=()=>setTimeout(()=>{"
           "const a=prompt('Your name?','');document.title='Answer '+a},100)</script>"));
  journey.run_program("/ask.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Ask Page"); }, testing::kFirstPageShown));
  fit_browser_window(journey, 1000, 700);
  // A colour of the page's own, found nowhere in the browser's dialogs.
  constexpr uint32_t kPageColour = 0x10A0A0;
  const Box block = journey.block(kPageColour, 190, 110);
  ASSERT_FALSE(block.empty());
  journey.run(
      fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 20));
  ASSERT_TRUE(eventually([&] { return journey.window_titled("^Prompt"); }))
      << "the browser asked nothing";

  // While the question is open the page is still there behind it, as it was: not a blank view,
  // nor the page under the shade the engine draws over it for its own question (what a picture
  // of the engine's window shows when the engine drew that before the browser heard of the
  // question, as a loaded machine has it).
  const auto block_in_place = [&] {
    const Box now = find_colour(journey.screen->capture(), kPageColour);
    return !now.empty() && std::abs(now.left - block.left) <= 2 &&
           std::abs(now.top - block.top) <= 2 && std::abs(now.width() - block.width()) <= 2 &&
           std::abs(now.height() - block.height()) <= 2;
  };
  EXPECT_TRUE(eventually(block_in_place, 5s)) << "the page is not in sight behind the question";

  // The question takes what is typed and the Return that answers it.
  journey.run("xdotool search --name '^Prompt' windowfocus --sync %1");
  journey.run("xdotool sleep 0.3 type --delay 30 abc");
  journey.run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return journey.window_titled("Answer abc"); }))
      << "the answer did not reach the page";
  // Answered, the page's own window shows it again.
  EXPECT_TRUE(eventually(block_in_place));
  // The engine names its own window after the page's title as it tells the browser, in no
  // fixed order.
  EXPECT_TRUE(eventually([&] { return !journey.engine_window_titled("Answer abc").empty(); }));
}

}  // namespace
}  // namespace orbitnest
