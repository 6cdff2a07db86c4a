// Switching between the tabs of a browser window on the desktop under a window manager, with real
// keys: the page area shows the page of the tab left until the chosen tab's page is drawn, then
// that page, and never anything in between (the window's background, black, the engine's grey),
// whether the chosen page's picture is still kept by the engine or was let go of while it was out
// of sight. The screen is read straight from the X server many times a second through each switch.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "tests/support/engine_loop.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::find_colour;
using testing::html;
using testing::near_colour;

constexpr uint32_t kFirstColour = 0x2E8B57;
constexpr uint32_t kSecondColour = 0xC71585;

// A page of one colour from edge to edge.
std::string solid_page(const std::string& title, uint32_t colour) {
  return fmt::format(
      "<!doctype html><title>{}</title><style>html,body{{margin:0;height:100%;"
      "background:#{:06X}}}</style><body></body>",
      title, colour);
}

// A page whose content differs from its background: a block of `content` on `background`,
// painted into the page's picture (a gradient and rows of blurred words in the block's own
// colour, slow to paint; the words' own edges, and shadows laid over shadows, would take other
// colours), so that a frame the engine shows before the page's content is drawn is seen as a
// background where the content belongs. A page of one colour looks the same either way.
std::string page_with_content(const std::string& title, uint32_t background, uint32_t content,
                              const std::string& script = "") {
  return fmt::format(
      "<!doctype html><title>{0}</title><style>html,body{{margin:0;height:100%;"
      "background:#{1:06X}}}#c{{position:absolute;left:40px;top:40px;right:40px;bottom:40px;"
      "overflow:hidden;font:10px/12px sans-serif;color:transparent;text-shadow:0 0 16px #{2:06X};"
      "background:linear-gradient(#{2:06X},#{3:06X})}}"
      "p{{margin:0}}</style>"
      "<div id=c><script>for (let i = 0; i < 200; ++i) document.write('<p>' + 'Row ' + i + "
      "' of words painted, blurred, in the colour of the block they are on. '.repeat(3) + "
      "'</p>')</script></div><script>{4}</script>",
      title, background, content, content + 0x010101, script);
}

// What the screen showed in one part of the page area through one switch.
struct SwitchSeen {
  bool reached_new = false;
  int samples = 0;
  // Samples with a pixel of neither page, and the first such pixel.
  int in_between = 0;
  uint32_t stray_pixel = 0;
};

// Reads `area` of the screen from the X server over a connection of its own, as fast as the
// server answers.
class ScreenSampler {
 public:
  explicit ScreenSampler(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(conn_) == 0)
      root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~ScreenSampler() { xcb_disconnect(conn_); }
  bool ok() const { return root_ != 0; }

  std::vector<uint32_t> pixels(const testing::Box& area) {
    std::vector<uint32_t> out;
    auto* reply = xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(area.left),
                      static_cast<int16_t>(area.top), static_cast<uint16_t>(area.width()),
                      static_cast<uint16_t>(area.height()), ~0u),
        nullptr);
    if (reply == nullptr)
      return out;
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    if (length == static_cast<std::size_t>(area.width()) * area.height() * 4) {
      out.resize(length / 4);
      std::memcpy(out.data(), xcb_get_image_data(reply), length);
    }
    std::free(reply);
    return out;
  }

 private:
  xcb_connection_t* conn_;
  xcb_window_t root_ = 0;
};

class DesktopTabSwitch : public testing::DesktopJourneys {
 protected:
  // Sends `input` (xdotool's words) while the page area is read, until it has shown the new
  // colour alone for a while (or the time is up).
  SwitchSeen switch_with(const std::string& input, const testing::Box& area, uint32_t from,
                         uint32_t to) {
    return switch_by([&] { journey.run("xdotool " + input); }, area, from, to);
  }

  // Does `act` while the page area is read, until it has shown the new colour alone for a while
  // after `act` is done (or the time is up).
  SwitchSeen switch_by(const std::function<void()>& act, const testing::Box& area, uint32_t from,
                       uint32_t to) {
    SwitchSeen seen;
    ScreenSampler sampler(journey.screen->display());
    if (!sampler.ok())
      return seen;
    std::atomic<bool> sent{false};
    std::thread typing([&] {
      act();
      sent = true;
    });
    const auto limit = std::chrono::steady_clock::now() + testing::scaled(10s) + act_time;
    std::chrono::steady_clock::time_point settled_since{};
    while (std::chrono::steady_clock::now() < limit) {
      const std::vector<uint32_t> pixels = sampler.pixels(area);
      if (pixels.empty())
        continue;
      ++seen.samples;
      bool all_new = true;
      bool stray = false;
      for (std::size_t i = 0; i < pixels.size(); i += 7) {
        const bool is_new = near_colour(pixels[i], to);
        all_new = all_new && is_new;
        if (!is_new && !near_colour(pixels[i], from) && !stray) {
          stray = true;
          if (seen.in_between == 0)
            seen.stray_pixel = pixels[i] & 0xFFFFFF;
        }
      }
      seen.in_between += stray;
      if (!all_new) {
        settled_since = {};
      } else if (settled_since == std::chrono::steady_clock::time_point{}) {
        settled_since = std::chrono::steady_clock::now();
      } else if (sent && std::chrono::steady_clock::now() - settled_since > 400ms) {
        seen.reached_new = true;
        break;
      }
    }
    typing.join();
    return seen;
  }

  // How long an action given to switch_by may take beyond its switch's own wait.
  std::chrono::milliseconds act_time{0};
};

TEST_F(DesktopTabSwitch, ASwitchShowsTheTabLeftUntilTheChosenTabsPageIsDrawn) {
  journey.server.on("/first.html", html(solid_page("First Page", kFirstColour)));
  journey.server.on("/second.html", html(solid_page("Second Page", kSecondColour)));
  if (!start_managed("/first.html"))
    GTEST_SKIP() << skip_reason;
  testing::Box page;
  ASSERT_TRUE(eventually(
      [&] {
        page = find_colour(journey.screen->capture(), kFirstColour);
        return page.width() > 200 && page.height() > 200;
      },
      testing::kFirstPageShown))
      << "the first page does not show";
  journey.run(fmt::format("xdotool key ctrl+t sleep 0.5 type --delay 40 '{}'",
                          journey.server.url("/second.html").substr(std::strlen("http://"))));
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] {
    const testing::Box second = find_colour(journey.screen->capture(), kSecondColour);
    return second.width() > 200 && second.height() > 200;
  })) << "the second page does not show";
  // The middle of the page area, well inside it.
  const testing::Box area{page.left + page.width() / 4, page.top + page.height() / 4,
                          page.right - page.width() / 4, page.bottom - page.height() / 4};

  struct Step {
    const char* key;
    uint32_t from, to;
    std::chrono::milliseconds rest_before;
  };
  const std::vector<Step> steps = {
      // Back and forth while the engine keeps both pages' pictures...
      {"ctrl+1", kSecondColour, kFirstColour, 500ms},
      {"ctrl+2", kFirstColour, kSecondColour, 500ms},
      {"ctrl+1", kSecondColour, kFirstColour, 500ms},
      {"ctrl+Tab", kFirstColour, kSecondColour, 500ms},
      // ...and once the picture of the page out of sight was let go of, which the engine draws
      // again only when it is shown.
      {"ctrl+1", kSecondColour, kFirstColour, 13s},
      {"ctrl+2", kFirstColour, kSecondColour, 13s},
  };
  for (const Step& step : steps) {
    std::this_thread::sleep_for(step.rest_before);
    const SwitchSeen seen = switch_with(fmt::format("key {}", step.key), area, step.from, step.to);
    ASSERT_TRUE(seen.reached_new) << step.key << " did not show the chosen tab's page";
    EXPECT_EQ(seen.in_between, 0)
        << step.key << ": " << seen.in_between << " of " << seen.samples
        << " readings of the page area showed a colour of neither page, first #" << std::hex
        << seen.stray_pixel;
  }
}

// Tabs alternate between two looks, each a content colour on a background of another colour, so
// that a page's background shown without its content is seen.
constexpr uint32_t kTabBackground[] = {0x2E8B57, 0x4682B4};
constexpr uint32_t kTabContent[] = {0xC71585, 0xE89A10};

// A click on one tab of the strip: xdotool's words for the press and release.
struct TabClick {
  int tab;
  const char* click;
};

class DesktopTabClicks : public DesktopTabSwitch {
 protected:
  // The program on `tabs` tabs of content pages, the window at 1000x700, the last tab in front,
  // each tab opened by Ctrl+T and its address. `first_script` runs in the first tab's page.
  void open_tabs(int tabs, const std::string& first_script = "") {
    for (int tab = 0; tab < tabs; ++tab) {
      journey.server.on(fmt::format("/tab{}.html", tab),
                        html(page_with_content(fmt::format("Tab Page {}", tab),
                                               kTabBackground[tab % 2], kTabContent[tab % 2],
                                               tab == 0 ? first_script : "")));
    }
    if (!start_managed("/tab0.html"))
      GTEST_SKIP() << skip_reason;
    ASSERT_TRUE(
        eventually([&] { return journey.window_titled("Tab Page 0"); }, testing::kFirstPageShown));
    browser = journey.browser_windows().front();
    ASSERT_TRUE(journey.place(browser, 1000, 700));
    for (int tab = 1; tab < tabs; ++tab) {
      journey.run(fmt::format("xdotool key --delay 0 ctrl+t type --delay 0 '{}'",
                              journey.server.url(fmt::format("/tab{}.html", tab))));
      journey.run("xdotool key Return");
      ASSERT_TRUE(
          eventually([&] { return journey.window_titled(fmt::format("Tab Page {}", tab)); }))
          << "tab " << tab << " does not show";
    }
    shown = tabs - 1;
  }

  // Where the front tab's content shows once it fills more than `width` by `height`.
  void find_content(int width, int height) {
    ASSERT_TRUE(eventually([&] {
      content = find_colour(journey.screen->capture(), kTabContent[shown % 2]);
      return content.width() > width && content.height() > height;
    })) << "the front tab's page does not show at the window's size";
  }
  // The middle half of the content found, each way: where a switch is read.
  testing::Box content_middle() const {
    return {content.left + content.width() / 4, content.top + content.height() / 4,
            content.right - content.width() / 4, content.bottom - content.height() / 4};
  }

  // Each click in turn, `pause` after the one before, while the middle of the page area is read:
  // each shows its tab's page, and nothing but the content of the page left or of the chosen page
  // on the way. The tabs follow the space button in the bar, `tab_width` points apart.
  void click_through(const std::vector<TabClick>& clicks, int tab_width,
                     std::chrono::seconds pause) {
    const testing::Box area = content_middle();
    // The page area starts 40 points left of and above the content, below the 40-point tab bar
    // and the 50-point toolbar.
    const int left = content.left - 40;
    const int strip_y = content.top - 40 - 90 + 20;
    // The pointer rests away from the strip and the page, where no tab's tooltip comes.
    const std::string rest = fmt::format("mousemove --sync {} {}", left + 10, content.bottom + 30);
    journey.run("xdotool " + rest);
    for (const TabClick& step : clicks) {
      std::this_thread::sleep_for(testing::scaled(pause));
      const SwitchSeen seen =
          switch_with(fmt::format("mousemove --sync {} {} {} sleep 0.5 {}",
                                  left + 262 + step.tab * tab_width, strip_y, step.click, rest),
                      area, kTabContent[shown % 2], kTabContent[step.tab % 2]);
      ASSERT_TRUE(seen.reached_new) << step.click << " did not show tab " << step.tab << "'s page";
      EXPECT_EQ(seen.in_between, 0)
          << step.click << " on tab " << step.tab << ": " << seen.in_between << " of "
          << seen.samples
          << " readings of the page area showed a colour of neither page's content, first #"
          << std::hex << seen.stray_pixel;
      shown = step.tab;
    }
  }

  std::string browser;
  testing::Box content;
  int shown = 0;
};

// A click on a tab whose page has been out of sight long enough for the engine to let go of its
// picture: the engine draws that page again only once it is shown, and the page area shows the
// page left until the chosen page's content is on the screen, never a page's background without
// its content. Six tabs, so that those hidden longest lose their pictures as the engine keeps
// those of the few hidden last; a click held a while, and one whose press and release come at
// once.
TEST_F(DesktopTabClicks, AClickOnATabLongOutOfSightShowsItsContentStraightAfterThePageLeft) {
  open_tabs(6);
  if (IsSkipped() || HasFatalFailure())
    return;
  find_content(600, 400);
  if (HasFatalFailure())
    return;
  // To the tab hidden longest, then to the one hidden longest after it, each longer after the
  // switch before than the engine is given to keep the pictures of pages out of sight; the tabs
  // are 113 points wide and 4 apart in a window of this width.
  click_through({{0, "click 1"}, {1, "mousedown 1 mouseup 1"}}, 117, 8s);
}

// Tabs opened in a window that was then made larger: the engine drew their pages at the size
// the page area had then, and draws them anew at its new size once each is chosen. A click on
// one of their tabs shows the page left until the chosen page's content is on the screen at the
// new size, never its background alone. A click held a while, one whose press and release come
// at once, and xdotool's own click.
TEST_F(DesktopTabClicks, AClickOnATabLastShownAtAnotherSizeShowsItsContentRightAfterThePageLeft) {
  open_tabs(4);
  if (IsSkipped() || HasFatalFailure())
    return;
  ASSERT_TRUE(journey.place(browser, 1200, 800));
  find_content(900, 500);
  if (HasFatalFailure())
    return;
  // In a window this wide the tabs are 210 points wide and 4 apart.
  click_through(
      {{0, "mousedown 1 sleep 0.3 mouseup 1"}, {1, "mousedown 1 mouseup 1"}, {2, "click 1"}}, 214,
      1s);
}

// The engine's processes in the program's run: those that name its profile (the program itself
// does not).
std::vector<pid_t> engine_processes_of(const std::filesystem::path& home) {
  const std::string profile = home.string();
  return testing::processes_mentioning(std::string_view(profile));
}

// The engine's renderers of pages out of sight in the program's run: the processes that name its
// profile and are renderers the engine runs at a lower priority than the rest, as it does those
// of pages no one sees.
std::vector<pid_t> out_of_sight_renderers(const std::filesystem::path& home) {
  std::vector<pid_t> found;
  const std::string profile = home.string();
  for (const pid_t pid : testing::processes_mentioning(std::string_view(profile))) {
    const std::string command =
        testing::read_process_file(fmt::format("/proc/{}/cmdline", pid));
    if (command.find("--type=renderer") == std::string::npos)
      continue;
    // The nice value is the 19th field of the process's status line, the 17th after its name
    // (which may hold spaces) in brackets.
    const std::string status = testing::read_process_file(fmt::format("/proc/{}/stat", pid));
    const std::size_t name_end = status.rfind(')');
    if (name_end == std::string::npos)
      continue;
    std::istringstream fields(status.substr(name_end + 1));
    std::string field;
    for (int i = 0; i < 17 && fields >> field; ++i) {
    }
    if (fields && std::stoi(field) > 0)
      found.push_back(pid);
  }
  return found;
}

// Processes stopped for as long as it lives, and let go on whatever way the journey ends.
class StoppedProcesses {
 public:
  explicit StoppedProcesses(std::vector<pid_t> pids) : pids_(std::move(pids)) {
    for (const pid_t pid : pids_)
      ::kill(pid, SIGSTOP);
  }
  ~StoppedProcesses() { resume(); }
  void resume() {
    for (const pid_t pid : pids_)
      ::kill(pid, SIGCONT);
    pids_.clear();
  }
  StoppedProcesses(const StoppedProcesses&) = delete;
  StoppedProcesses& operator=(const StoppedProcesses&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// Processes given a tenth of the time they would run, as a machine busy with other work may
// give them, for `length`: let run 5 ms in every 50.
void starve(const std::vector<pid_t>& pids, std::chrono::milliseconds length) {
  const auto end = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < end) {
    StoppedProcesses stopped(pids);
    std::this_thread::sleep_for(45ms);
    stopped.resume();
    std::this_thread::sleep_for(5ms);
  }
}

// A page shown while the engine gets little time to run (as on a machine busy with other work;
// here a tenth of the time, for seconds), or whose renderer is stopped for seconds, is drawn
// late: the page area shows the
// page left until the chosen page's content is on the screen, never a page's background alone or
// anything else in between. The page chosen each time is one long out of sight, which the
// engine must paint anew.
TEST_F(DesktopTabClicks, ASwitchWhileTheEngineRunsSlowlyShowsThePageLeftUntilTheChosenPageIsDrawn) {
  open_tabs(2);
  if (IsSkipped() || HasFatalFailure())
    return;
  find_content(600, 400);
  if (HasFatalFailure())
    return;
  const testing::Box area = content_middle();
  // Slowed well past the two seconds a page that draws nothing is waited for before anything is
  // asked, in time as it passes whatever the machine: the whole engine given a tenth of its time,
  // or the chosen page's renderer stopped.
  constexpr auto slowed = 8s;
  constexpr auto stopped_for = 4s;
  act_time = slowed;
  struct Step {
    int tab;
    bool renderer_stopped;
  };
  for (const Step step : {Step{0, false}, Step{1, true}, Step{0, false}}) {
    // Long enough out of sight for the engine to let go of the chosen tab's picture.
    std::this_thread::sleep_for(testing::scaled(8s));
    const std::vector<pid_t> held = step.renderer_stopped
                                        ? out_of_sight_renderers(journey.home.path())
                                        : engine_processes_of(journey.home.path());
    ASSERT_FALSE(held.empty()) << "no process of the engine's to hold up found";
    const SwitchSeen seen = switch_by(
        [&] {
          const std::string key = fmt::format("xdotool key ctrl+{}", step.tab + 1);
          if (step.renderer_stopped) {
            StoppedProcesses stopped(held);
            journey.run(key);
            std::this_thread::sleep_for(stopped_for);
          } else {
            journey.run(key);
            starve(held, slowed);
          }
        },
        area, kTabContent[shown % 2], kTabContent[step.tab % 2]);
    ASSERT_TRUE(seen.reached_new) << "tab " << step.tab << "'s page did not show";
    EXPECT_EQ(seen.in_between, 0)
        << "to tab " << step.tab << (step.renderer_stopped ? ", its renderer stopped" : "")
        << ": " << seen.in_between << " of " << seen.samples
        << " readings of the page area showed a colour of neither page's content, first #"
        << std::hex << seen.stray_pixel;
    shown = step.tab;
  }
}

// A tab switched back to shows its page as it left it at once, without waiting for the engine to
// draw it again, which it does for a page it let go of the picture of, or whose renderer has
// little time to run: here its renderer is stopped, and the chosen page's content shows all the
// same, straight after the page left and with nothing in between.
TEST_F(DesktopTabClicks, ATabSwitchedBackToShowsItsPageAsItLeftItBeforeTheEngineDrawsIt) {
  // Six tabs, so that the engine lets go of the picture of the one hidden longest.
  constexpr int kTabs = 6;
  open_tabs(kTabs);
  if (IsSkipped() || HasFatalFailure())
    return;
  find_content(600, 400);
  if (HasFatalFailure())
    return;
  const testing::Box area = content_middle();
  ScreenSampler sampler(journey.screen->display());
  ASSERT_TRUE(sampler.ok());
  const auto showing = [&](uint32_t colour) {
    const std::vector<uint32_t> pixels = sampler.pixels(area);
    return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(),
                                          [&](uint32_t p) { return near_colour(p, colour); });
  };
  // Each tab shown in turn from the first, and left for the next.
  for (int tab = 0; tab < kTabs; ++tab) {
    std::this_thread::sleep_for(testing::scaled(1s));
    journey.run(fmt::format("xdotool key ctrl+{}", tab + 1));
    ASSERT_TRUE(eventually([&] { return showing(kTabContent[tab % 2]); }))
        << "tab " << tab << "'s page does not show";
  }
  shown = kTabs - 1;
  // Longer than the engine keeps the pictures of the pages out of sight, in time as it passes.
  std::this_thread::sleep_for(8s);
  const std::vector<pid_t> held = out_of_sight_renderers(journey.home.path());
  ASSERT_FALSE(held.empty()) << "no renderer of a page out of sight found";
  // Longer than any switch's wait for a page that neither draws nor runs, in time as it passes.
  constexpr auto stopped_for = 12s;
  act_time = stopped_for;
  bool shown_while_stopped = false;
  const SwitchSeen seen = switch_by(
      [&] {
        StoppedProcesses stopped(held);
        journey.run("xdotool key ctrl+1");
        shown_while_stopped = testing::poll_until([&] { return showing(kTabContent[0]); },
                                                  stopped_for);
      },
      area, kTabContent[shown % 2], kTabContent[0]);
  EXPECT_TRUE(shown_while_stopped)
      << "the page switched back to did not show until its renderer drew it";
  ASSERT_TRUE(seen.reached_new) << "tab 0's page did not show";
  EXPECT_EQ(seen.in_between, 0)
      << seen.in_between << " of " << seen.samples
      << " readings of the page area showed a colour of neither page's content, first #"
      << std::hex << seen.stray_pixel;
}

// A tab whose page went to another site's document while out of sight: that document has a
// renderer the window never showed, and a switch to it shows the page left until the chosen
// page's content is on the screen, never its background alone.
TEST_F(DesktopTabClicks, ASwitchToATabThatWentToAnotherSiteOutOfSightShowsThePageLeftUntilDrawn) {
  std::string moved = journey.server.url("/moved.html");
  moved.replace(moved.find("127.0.0.1"), std::strlen("127.0.0.1"), "localhost");
  journey.server.on("/moved.html", html(page_with_content("Moved Page", kTabBackground[0],
                                                          kTabContent[0])));
  open_tabs(2, fmt::format("document.addEventListener('visibilitychange', () => {{"
                           " if (document.hidden) setTimeout(() => location.href = '{}', 200) }})",
                           moved));
  if (IsSkipped() || HasFatalFailure())
    return;
  find_content(600, 400);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(eventually([&] { return testing::requested(journey.server, "/moved.html"); }))
      << "the tab out of sight did not go to the other site";
  // Loaded and drawn out of sight by now.
  std::this_thread::sleep_for(testing::scaled(2s));
  const testing::Box area = content_middle();
  const SwitchSeen seen = switch_with("key ctrl+1", area, kTabContent[1], kTabContent[0]);
  ASSERT_TRUE(seen.reached_new) << "the tab's new page did not show";
  EXPECT_EQ(seen.in_between, 0)
      << seen.in_between << " of " << seen.samples
      << " readings of the page area showed a colour of neither page's content, first #"
      << std::hex << seen.stray_pixel;
  EXPECT_TRUE(eventually([&] { return journey.window_titled("Moved Page"); }));
}

// A page whose script keeps it busy for ever once it is shown again never draws anew: a switch
// to it shows the page left only a bounded time, never for ever.
TEST_F(DesktopTabClicks, ASwitchToAPageWhoseScriptNeverEndsLeavesThePageLeftInAFewSeconds) {
  journey.server.on(
      "/busy.html",
      html(fmt::format(
          "<!doctype html><title>Busy Page</title><style>html,body{{margin:0;height:100%;"
          "background:#{:06X}}}</style><script>document.addEventListener('visibilitychange',"
          "() => {{ if (!document.hidden) for (;;) {{}} }})</script><body></body>",
          kTabBackground[0])));
  open_tabs(2);
  if (IsSkipped() || HasFatalFailure())
    return;
  journey.run(fmt::format("xdotool key --delay 0 ctrl+t type --delay 0 '{}'",
                          journey.server.url("/busy.html")));
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Busy Page"); }))
      << "the busy page does not show";
  journey.run("xdotool key ctrl+2");
  find_content(600, 400);
  if (HasFatalFailure())
    return;
  const testing::Box area = content_middle();
  std::this_thread::sleep_for(testing::scaled(1s));
  journey.run("xdotool key ctrl+3");
  ScreenSampler sampler(journey.screen->display());
  ASSERT_TRUE(sampler.ok());
  // Whatever the engine shows of a page that cannot draw, it is not the page left.
  const auto left_page_gone = [&] {
    const std::vector<uint32_t> pixels = sampler.pixels(area);
    return !pixels.empty() && std::none_of(pixels.begin(), pixels.end(), [](uint32_t pixel) {
      return near_colour(pixel, kTabContent[1]);
    });
  };
  EXPECT_TRUE(testing::poll_until(left_page_gone, 30s))
      << "the page left stays over the busy page";
}

}  // namespace
}  // namespace orbitnest
