// A window of many tabs on the desktop, under a window manager with real keys and a real wheel:
// in the top tab bar of 61 tabs the active one is always on the strip, whether it is a new tab at
// the end, the first one chosen with Ctrl+1 or the last one again with Ctrl+Tab; and the wheel
// turned over the strip, with Shift or without, scrolls it sideways.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/state/session_snapshot.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using testing::Box;
using testing::eventually;
using testing::html;

// The bar over the active tab of the top strip, in the dark theme.
constexpr uint32_t kActiveTabBar = 0xD97745;
constexpr int kSavedTabs = 60;

class DesktopManyTabs : public testing::DesktopJourneys {
 protected:
  // A saved session of one space with many tabs, the first of them active.
  void save_session() {
    state::PersistedSpace space{.id = 1, .name = "Personal", .active_tab_index = 0};
    for (int n = 1; n <= kSavedTabs; ++n) {
      const std::string path = fmt::format("/tab-{}.html", n);
      journey.server.on(path, html(fmt::format("<!doctype html><title>Tab {}</title><p>{}", n, n)));
      space.tabs.push_back({.url = journey.server.url(path), .title = fmt::format("Tab {}", n)});
    }
    state::SessionSnapshot snapshot{.spaces = {space}, .active_space_id = 1, .sidebar_open = false};
    user_dirs::ScopedHomeOverride home(journey.home.path());
    ASSERT_TRUE(snapshot.save()) << "the session could not be written";
  }

  std::string browser_window() const {
    const auto windows = journey.browser_windows();
    return windows.empty() ? std::string() : windows.front();
  }

  // Where the active tab's bar shows on the strip, across the window from its left edge and
  // down the screen; empty when no tab of the strip is marked active.
  Box active_tab_on_strip() const {
    const std::string window = browser_window();
    if (window.empty())
      return {};
    const testing::WindowGeometry at = journey.geometry(window);
    const auto screen = journey.screen->capture();
    // Only the strip: between the space button and the buttons at the right, in the bar along
    // the window's top (give or take a window manager's frame).
    const int left = at.x + 180, right = at.x + at.width - 110;
    Box box = testing::box_around(screen.width, std::min(screen.height, at.y + 40), at.y - 30,
                                  [&](int x, int y) {
                                    return x >= left && x < right &&
                                           testing::near_colour(screen.at(x, y), kActiveTabBar);
                                  });
    if (!box.empty()) {
      box.left -= at.x;
      box.right -= at.x;
    }
    return box;
  }

  int window_width() const { return journey.geometry(browser_window()).width; }
};

TEST_F(DesktopManyTabs, TheActiveTabIsAlwaysOnTheStripAndTheWheelScrollsIt) {
  journey.server.on("/start.html", html("<!doctype html><title>Start Page</title><p>start"));
  save_session();
  if (!start_managed("/start.html"))
    GTEST_SKIP() << skip_reason;
  // The start page opens as a 61st tab, at the far end of the strip.
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Start Page"); },
                         testing::kFirstPageShown));
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Start Page"); }))
      << "the keyboard is on " << journey.keyboard_holder();
  Box active;
  EXPECT_TRUE(eventually([&] {
    active = active_tab_on_strip();
    return !active.empty() && active.right > window_width() / 2;
  })) << "the new tab at the end is not on the strip (the active bar is at " << active.left
      << ".." << active.right << ")";

  // Ctrl+1: the first tab, at the start of the strip.
  journey.run("xdotool key ctrl+1");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Tab 1"); }));
  EXPECT_TRUE(eventually([&] {
    active = active_tab_on_strip();
    return !active.empty() && active.left < window_width() / 2;
  })) << "the first tab is not on the strip (the active bar is at " << active.left << ".."
      << active.right << ")";

  // Ctrl+Tab: back to the tab used before, at the end again.
  journey.run("xdotool key ctrl+Tab");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Start Page"); }));
  ASSERT_TRUE(eventually([&] {
    active = active_tab_on_strip();
    return !active.empty() && active.right > window_width() / 2;
  })) << "the tab chosen with Ctrl+Tab is not on the strip (the active bar is at " << active.left
      << ".." << active.right << ")";

  // The wheel over the strip: each notch up moves the tabs right, each notch down back, with
  // Shift as without.
  const testing::WindowGeometry at = journey.geometry(browser_window());
  const Box end = active_tab_on_strip();
  ASSERT_FALSE(end.empty());
  // Over a tab in the strip's middle, below the active tab's bar.
  journey.run(fmt::format("xdotool mousemove --sync {} {}", at.x + at.width / 2, end.top + 12));
  journey.run("xdotool click --repeat 3 --delay 50 4");
  EXPECT_TRUE(eventually([&] {
    active = active_tab_on_strip();
    return !active.empty() && active.left == end.left + 30;
  })) << "three notches up moved the active tab from " << end.left << " to " << active.left;
  journey.run("xdotool keydown shift click --repeat 2 --delay 50 5 keyup shift");
  EXPECT_TRUE(eventually([&] {
    active = active_tab_on_strip();
    return !active.empty() && active.left == end.left + 10;
  })) << "two notches down with Shift moved the active tab from " << end.left + 30 << " to "
      << active.left;
}

}  // namespace
}  // namespace orbitnest
