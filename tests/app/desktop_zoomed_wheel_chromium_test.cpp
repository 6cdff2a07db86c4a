// A zoomed page and the wheel on the desktop, with real X input: on a page zoomed twice with the
// browser's zoom keys, every single notch of the wheel scrolls it, whether the page has the
// keyboard from a click or was never clicked, and a notch turned straight after the zoom key, also
// while the notches before the key still scroll; one with Ctrl held zooms.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using testing::Box;
using testing::eventually;
using testing::find_colour;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;

class DesktopZoomedWheel : public testing::DesktopJourneys {
 protected:
  // A long page that names how far it is scrolled in its title ("At <y>").
  void serve_long_page() {
    journey.server.on(
        "/long.html",
        html(fmt::format(
            "<!doctype html><title>At 0</title><style>body{{margin:0;background:#fff;"
            "height:20000px}}#r{{position:fixed;right:0;top:0;width:60px;height:200px;"
            "background:#{:06X}}}#c{{position:absolute;left:40px;top:40px;width:200px;"
            "height:120px;background:#{:06X}}}</style><div id=r></div><div id=c></div><script>"
            "addEventListener('scroll',()=>{{document.title='At '+Math.round(scrollY)}})</script>",
            kOtherColour, kBlockColour)));
  }

  // The long page, in the browser's window at the top left of the screen, 1000x700: where its
  // block is, and the engine's window that shows it.
  void open_long_page(Box& block, std::string& page_window) {
    serve_long_page();
    if (!start_managed("/long.html"))
      GTEST_SKIP() << skip_reason;
    ASSERT_TRUE(
        eventually([&] { return journey.window_titled("At 0"); }, testing::kFirstPageShown));
    const std::string browser = journey.browser_windows().front();
    journey.run(fmt::format("xdotool windowsize {0} 1000 700 windowmove {0} 0 0", browser));
    block = journey.block(kBlockColour, 190, 110);
    ASSERT_FALSE(block.empty());
    page_window = journey.engine_window_titled("At 0");
    ASSERT_FALSE(page_window.empty()) << "the page is not in a window of the engine's";
  }

  // The long page as open_long_page leaves it, clicked well below its block, where no link or
  // field is: the page has the keyboard.
  void open_long_page_with_keyboard(Box& block, std::string& page_window) {
    open_long_page(block, page_window);
    if (IsSkipped() || HasFatalFailure())
      return;
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 300,
                            block.bottom + 200));
  }

  // How far the page says it is scrolled, from its engine window's name; -1 when unknown.
  int scrolled(const std::string& page_window) const {
    const std::string name = journey.screen->run("xdotool getwindowname " + page_window);
    int y = -1;
    return std::sscanf(name.c_str(), "At %d", &y) == 1 ? y : -1;
  }

  // Where the page comes to rest, once a notch's smooth scroll is over.
  int at_rest(const std::string& page_window) const {
    int before = scrolled(page_window);
    eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      const int now = scrolled(page_window);
      return std::exchange(before, now) == now;
    });
    return before;
  }

  void zoom_twice_and_turn_the_wheel(bool click_page_first) {
    Box block;
    std::string page_window;
    open_long_page(block, page_window);
    if (IsSkipped() || HasFatalFailure())
      return;
    if (click_page_first) {
      journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 100,
                              block.bottom + 60));
    }

    journey.run("xdotool key ctrl+equal sleep 0.3 key ctrl+equal");
    Box right;
    ASSERT_TRUE(eventually([&] {
      right = find_colour(journey.screen->capture(), kOtherColour);
      return !right.empty() && std::abs(right.width() - 75) <= 4;
    })) << "at 125% the right block is " << right.width() << " px wide";

    // Over the page, one notch at a time: each one scrolls it further.
    journey.run(fmt::format("xdotool mousemove --sync {} {}", block.left + 300, block.bottom + 200));
    int last = scrolled(page_window);
    ASSERT_EQ(last, 0);
    for (int notch = 1; notch <= 6; ++notch) {
      journey.run("xdotool click 5");
      EXPECT_TRUE(eventually([&] { return scrolled(page_window) > last; }, std::chrono::seconds(10)))
          << "notch " << notch << " left the page at " << last;
      last = at_rest(page_window);
    }
  }
};

// The second zoom key and a notch straight after it, typed as fast as X takes them: the
// shortcut's key grab holds the keyboard until the browser has handled the key, so Ctrl's release
// waits in the server's queue and the notch, not held, comes stamped with Ctrl still down. Only
// a notch turned with Ctrl really held zooms.
TEST_F(DesktopZoomedWheel, ANotchRightAfterTheZoomKeyScrollsAndZoomsOnlyWithCtrlHeld) {
  struct Case {
    const char* keys;
    bool scrolls;
    int right_width;
  };
  // The page is never scrolled before the last.
  const Case cases[] = {
      // Ctrl held again for the notch: 125% on to 150%.
      {"key --delay 0 ctrl+equal keydown ctrl click 4 keyup ctrl", false, 90},
      {"key --delay 0 ctrl+equal click 5", true, 75},
  };
  Box block;
  std::string page_window;
  open_long_page_with_keyboard(block, page_window);
  if (IsSkipped() || HasFatalFailure())
    return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // From the top at 110%.
    journey.run("xdotool key ctrl+0 sleep 0.3 key ctrl+equal");
    Box right;
    ASSERT_TRUE(eventually([&] {
      right = find_colour(journey.screen->capture(), kOtherColour);
      return scrolled(page_window) == 0 && !right.empty() && std::abs(right.width() - 66) <= 4;
    })) << "at 110% and the top the right block is " << right.width() << " px wide, the page at "
        << scrolled(page_window);
    journey.run(std::string("xdotool ") + c.keys);
    ASSERT_TRUE(eventually([&] {
      right = find_colour(journey.screen->capture(), kOtherColour);
      return !right.empty() && std::abs(right.width() - c.right_width) <= 4;
    })) << "the right block is " << right.width() << " px wide, not " << c.right_width
        << "; the page at " << scrolled(page_window);
    if (c.scrolls) {
      EXPECT_TRUE(eventually([&] { return scrolled(page_window) > 0; }, std::chrono::seconds(10)))
          << "the notch turned right after the zoom key did not scroll the page";
    }
  }
}

TEST_F(DesktopZoomedWheel, EveryNotchScrollsAZoomedPageThatHasTheKeyboard) {
  zoom_twice_and_turn_the_wheel(true);
}

TEST_F(DesktopZoomedWheel, EveryNotchScrollsAZoomedPageNeverClicked) {
  zoom_twice_and_turn_the_wheel(false);
}

// A notch turned straight after the zoom key, at every zoom step: it comes to the browser stamped
// with Ctrl (the key's grab held the keyboard) and goes to the page from there, while the notches
// after it go to the engine's window. It scrolls as far as they do, and so do notches turned at a
// person's speeds once the zoom has settled: eight notches scroll eight notches' way.
TEST_F(DesktopZoomedWheel, ANotchRightAfterTheZoomKeyScrollsAsFarAsAnyAtEveryZoom) {
  struct Case {
    int zoom_keys;  // 1: 110%, 2: 125%, 3: 150%, 4: 175%
    int right_width;
    int apart_ms;
  };
  const Case cases[] = {{1, 66, 0}, {2, 75, 50}, {3, 90, 200}, {4, 105, 50}};
  Box block;
  std::string page_window;
  open_long_page_with_keyboard(block, page_window);
  if (IsSkipped() || HasFatalFailure())
    return;
  // From 100% and the top, zoomed by all but the last key; `then` types the last and turns. A
  // turn expected to go `expect` pixels is waited for that far (a loaded machine's smooth scroll
  // may pause long enough to look at rest), then to its rest.
  const auto from_the_top = [&](const Case& c, const std::string& then, int expect = 0) {
    journey.run("xdotool key ctrl+0 sleep 0.3 key ctrl+Home");
    EXPECT_TRUE(eventually([&] { return at_rest(page_window) == 0; })) << "the page is not at the top";
    std::string keys;
    for (int i = 1; i < c.zoom_keys; ++i)
      keys += " key ctrl+equal sleep 0.3";
    const int start = at_rest(page_window);
    journey.run("xdotool" + keys + " key --delay 0 ctrl+equal " + then);
    if (expect > 0)
      eventually([&] { return scrolled(page_window) - start >= expect; }, std::chrono::seconds(10));
    const int moved = at_rest(page_window) - start;
    const Box right = find_colour(journey.screen->capture(), kOtherColour);
    EXPECT_LE(std::abs(right.width() - c.right_width), 4)
        << "the right block is " << right.width() << " px wide, not " << c.right_width;
    return moved;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} zoom keys", c.zoom_keys));
    // A notch once the zoom has settled: the page's own notch at this zoom.
    const int notch = from_the_top(c, "sleep 1 click 5", 1);
    ASSERT_GT(notch, 0);
    EXPECT_EQ(from_the_top(c, "click 5", notch), notch) << "the notch right after the zoom key";
    EXPECT_EQ(from_the_top(c, fmt::format("sleep 1 click --repeat 8 --delay {} 5", c.apart_ms),
                           8 * notch),
              8 * notch)
        << "eight notches " << c.apart_ms << " ms apart";
  }
}

// The notch turned straight after a shortcut key comes stamped with Ctrl (the key's grab held the
// keyboard), while the notches turned just before the key are still being scrolled by the
// engine, smoothly, in its own window: it adds to them, and the page comes to rest as far on as
// all of them together take it, whether the key changed the zoom or left it as it was.
TEST_F(DesktopZoomedWheel, ANotchRightAfterAShortcutKeyAddsToTheNotchesScrollingBeforeIt) {
  struct Case {
    const char* zoom_before;  // the keys that zoom the page first, from 100%
    const char* key;          // the shortcut typed between the notches
    const char* zoom_after;   // the keys from 100% to the zoom the key leaves
  };
  const Case cases[] = {
      {"", "ctrl+0", ""},
      {"key ctrl+equal", "ctrl+equal", "key ctrl+equal sleep 0.3 key ctrl+equal"},
  };
  Box block;
  std::string page_window;
  open_long_page_with_keyboard(block, page_window);
  if (IsSkipped() || HasFatalFailure())
    return;
  // From 100% and the top, zoomed by `zoom`, the page at rest; how far `then` takes it. A turn
  // expected to go `expect` pixels is waited for that far (a loaded machine's smooth scroll may
  // pause long enough to look at rest), then to its rest.
  const auto from_the_top = [&](const std::string& zoom, const std::string& then, int expect = 0) {
    journey.run("xdotool key ctrl+0 sleep 0.3 key ctrl+Home");
    EXPECT_TRUE(eventually([&] { return at_rest(page_window) == 0; }))
        << "the page is not at the top but at " << scrolled(page_window) << "; the keyboard is on: "
        << journey.keyboard_holder();
    if (!zoom.empty())
      journey.run("xdotool " + zoom);
    const int start = at_rest(page_window);
    journey.run("xdotool " + then);
    if (expect > 0)
      eventually([&] { return scrolled(page_window) - start >= expect; }, std::chrono::seconds(10));
    return at_rest(page_window) - start;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A notch at each zoom, once the zoom has settled.
    const int before = from_the_top(c.zoom_before, "sleep 1 click 5", 1);
    const int after = from_the_top(c.zoom_after, "sleep 1 click 5", 1);
    ASSERT_GT(before, 0);
    ASSERT_GT(after, 0);
    // Three notches quickly, the key, and one more at once.
    const int expect = 3 * before + after;
    for (int run = 1; run <= 2; ++run) {
      EXPECT_EQ(from_the_top(c.zoom_before,
                             fmt::format("click --repeat 3 --delay 20 5 key --delay 0 {} click 5", c.key),
                             expect),
                expect)
          << "run " << run << ": three notches of " << before << " px, the key, and one of " << after;
    }
  }
}

// The browser busy as the zoom key and a run of notches come (here it is stopped meanwhile): the
// key's grab holds the keyboard until it has handled the key, so every notch of the run comes
// stamped with Ctrl, and only then. Each still scrolls: eight notches turned 50 ms apart scroll
// eight notches' way, also when the engine is busy too and takes the zoom late, with the notches
// (here it is stopped as well, and goes on a moment after the browser).
TEST_F(DesktopZoomedWheel, ARunOfNotchesTheBusyBrowserTakesLateScrollsAllTheWay) {
  Box block;
  std::string page_window;
  open_long_page_with_keyboard(block, page_window);
  if (IsSkipped() || HasFatalFailure())
    return;
  const pid_t program = journey.program->pid();
  const pid_t engine = journey.engine_browser_process();
  ASSERT_GT(engine, 0) << "the engine's process is not found";
  const auto from_the_top_at_110 = [&](const std::string& then, bool busy, bool engine_busy = false,
                                       int expect = 0) {
    journey.run("xdotool key ctrl+0 sleep 0.3 key ctrl+Home");
    EXPECT_TRUE(eventually([&] { return at_rest(page_window) == 0; }))
        << "the page is not at the top but at " << scrolled(page_window);
    journey.run("xdotool key ctrl+equal");
    const int start = at_rest(page_window);
    {
      struct Stopped {
        pid_t process;
        ~Stopped() {
          if (process > 0)
            kill(process, SIGCONT);
        }
      } stopped_engine{engine_busy ? engine : 0};
      {
        Stopped stopped{busy ? program : 0};
        if (engine_busy) {
          EXPECT_EQ(kill(engine, SIGSTOP), 0);
        }
        if (busy) {
          EXPECT_EQ(kill(program, SIGSTOP), 0);
        }
        journey.run("xdotool " + then);
      }
      // The browser handles the key and takes the run of notches before the engine goes on.
      if (engine_busy)
        std::this_thread::sleep_for(testing::scaled(std::chrono::milliseconds(300)));
    }
    if (expect > 0)
      eventually([&] { return scrolled(page_window) - start >= expect; }, std::chrono::seconds(10));
    return at_rest(page_window) - start;
  };
  const int notch = from_the_top_at_110("sleep 0.5 key ctrl+equal sleep 1 click 5", false, false, 1);
  ASSERT_GT(notch, 0);
  const std::string run_of_eight = "key --delay 0 ctrl+equal click --repeat 8 --delay 50 5";
  // The engine scrolls a burst of eight only partly now and then, not every time: a few runs.
  for (int run = 1; run <= 6; ++run) {
    EXPECT_EQ(from_the_top_at_110(run_of_eight, true, false, 8 * notch), 8 * notch)
        << "run " << run << ": eight notches of " << notch << " px";
  }
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(from_the_top_at_110(run_of_eight, true, true, 8 * notch), 8 * notch)
        << "run " << run << " with the engine busy too: eight notches of " << notch << " px";
  }
}

}  // namespace
}  // namespace orbitnest
