// Journeys of a browser left alone: its main thread sleeps until there is work (input, a timer
// that is due, a page's frame to show) instead of waking for a frame that shows nothing, on the
// desktop with one tab and with more; and without a display, the pictures of its windows still
// follow the page's frames.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/appkit/draw/raster.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::block_page;
using testing::Box;
using testing::eventually;
using testing::find_colour;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;

// How many times the thread went to sleep by itself so far (each wake follows one).
long voluntary_switches(pid_t pid, pid_t thread) {
  std::ifstream status(fmt::format("/proc/{}/task/{}/status", pid, thread));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:"))
      return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

// The program's main thread's wakes per second over a few seconds with nothing to do. A display
// frame on a clock of its own wakes it 60 times a second; the browser's own timers (the
// maintenance tick of one a second) and the engine's odd event are a few.
double idle_wakes_per_second(pid_t pid) {
  constexpr auto kSpan = 4s;
  const long before = voluntary_switches(pid, pid);
  std::this_thread::sleep_for(kSpan);
  const long after = voluntary_switches(pid, pid);
  if (before < 0 || after < 0)
    return -1;
  return static_cast<double>(after - before) / std::chrono::duration<double>(kSpan).count();
}

constexpr double kIdleWakesBound = 12;

class DesktopIdle : public testing::DesktopJourneys {};

TEST_F(DesktopIdle, AnIdleBrowserSleepsUntilThereIsWorkWithOneTabAndWithMore) {
  journey.server.on("/first.html", html(block_page("First Page", kBlockColour)));
  journey.server.on("/second.html", html(block_page("Second Page", kOtherColour)));
  if (!start_managed("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("First Page"); }, testing::kFirstPageShown));
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());
  const pid_t pid = journey.program->pid();
  // What the start leaves to do (the page's late reports, the first saves) is done by then.
  std::this_thread::sleep_for(testing::scaled(2s));
  const double one_tab = idle_wakes_per_second(pid);
  EXPECT_GE(one_tab, 0);
  EXPECT_LT(one_tab, kIdleWakesBound) << "wakes a second with one tab, nothing happening";

  // Input wakes it: a new tab and an address typed, whose page shows.
  journey.run("xdotool key ctrl+t");
  std::this_thread::sleep_for(testing::scaled(1500ms));
  journey.run("xdotool type --delay 30 '" + journey.server.url("/second.html") + "'");
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Second Page"); }));
  ASSERT_FALSE(journey.block(kOtherColour, 190, 110).empty());
  std::this_thread::sleep_for(testing::scaled(2s));
  const double two_tabs = idle_wakes_per_second(pid);
  EXPECT_GE(two_tabs, 0);
  EXPECT_LT(two_tabs, kIdleWakesBound) << "wakes a second with two tabs, nothing happening";

  // And it shows what the input changes at once: back to the first tab.
  journey.run("xdotool key ctrl+1");
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); }));
  EXPECT_FALSE(journey.block(kBlockColour, 190, 110).empty());
}

TEST_F(DesktopIdle, WithoutADisplayTheWindowsPictureFollowsThePagesFrames) {
  // The page turns from one colour to the other and back by itself.
  journey.server.on(
      "/turning.html",
      html(fmt::format(
          "<!doctype html><title>Turning Page</title><body style='margin:0'>"
          "<div id=b style='position:absolute;left:40px;top:40px;width:200px;height:120px;"
          "background:#{:06x}'></div><script>let n = 0; setInterval(() => "
          "b.style.background = ++n % 2 ? '#{:06x}' : '#{:06x}', 700);</script>",
          kBlockColour, kOtherColour, kBlockColour)));
  const fs::path pictures = journey.home.path() / "pictures";
  journey.run_program("/turning.html", {{"ORBITNEST_HEADLESS", "1"},
                                        {"ORBITNEST_WINDOW_PNG_DIR", pictures.string()}});
  const auto shows = [&](uint32_t colour) {
    auto picture = appkit::draw::read_png_file(pictures / "window-1.png");
    if (!picture)
      return false;
    const Box box = find_colour(*picture, colour);
    return box.width() >= 190 && box.height() >= 110;
  };
  ASSERT_TRUE(eventually([&] { return shows(kBlockColour); }, testing::kFirstPageShown))
      << "the first page never showed";
  for (int turn = 0; turn < 2; ++turn) {
    EXPECT_TRUE(eventually([&] { return shows(kBlockColour); })) << "turn " << turn;
    EXPECT_TRUE(eventually([&] { return shows(kOtherColour); })) << "turn " << turn;
  }
}

}  // namespace
}  // namespace orbitnest
