// Memory on the engine's own windows: tabs in the background do not each keep the engine's
// last picture of their page (the renderer's shared bitmaps and the display's copies, a few
// megabytes a tab); those hidden longest let it go, as the engine's own background tabs do,
// and so do pages opened behind, which are drawn once as they load out of sight (a page that
// reloads itself there, a few times a minute at most).

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"
#include "tests/support/engine_loop.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::block_page;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;
using testing::requested;

class DesktopMemory : public testing::DesktopJourneys {};

// A page's picture in a window of this size is several megabytes of shared memory in its
// renderer; one that let it go keeps well under one.
constexpr long kPictureKilobytes = 2048;

// The shared memory (proportional, in kB) of each of the program's renderers: its engine's
// processes carry the profile folder, under the journey's home, on their command lines.
std::vector<long> renderer_shared_kilobytes(const std::string& home) {
  std::vector<long> sizes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string command_line = testing::read_process_file(entry.path() / "cmdline");
    if (command_line.find(home) == std::string::npos ||
        command_line.find("--type=renderer") == std::string::npos)
      continue;
    const std::string rollup = testing::read_process_file(entry.path() / "smaps_rollup");
    const auto at = rollup.find("Pss_Shmem:");
    if (at != std::string::npos)
      sizes.push_back(std::strtol(rollup.c_str() + at + 10, nullptr, 10));
  }
  return sizes;
}

// Rows of words on a gradient under the block: the engine paints these into bitmaps (a page of
// plain colours it draws without any).
constexpr const char* kWordsToPaint =
    "<div style='margin-top:260px;background:linear-gradient(#fde,#def)'>"
    "<script>for (let i = 0; i < 120; ++i) document.write('<p>Row ' + i + ' of words that "
    "wrap across the width of the window, painted into the page\\'s picture.</p>')</script>"
    "</div><div id=m style='position:fixed;right:0;bottom:0;width:80px;height:40px;"
    "background:#0a0'></div><script>const move = (t) => {"
    "m.style.transform = `translateX(${-(t / 8) % 600}px)`; requestAnimationFrame(move); };"
    "requestAnimationFrame(move);</script>";

// Next tabs differ in colour, so that the screen tells which one is shown.
uint32_t colour_of(int tab) {
  return tab % 2 == 1 ? kBlockColour : kOtherColour;
}

// The command lines of the program's engine processes.
std::vector<std::string> engine_command_lines(const std::string& home) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string command_line = testing::read_process_file(entry.path() / "cmdline");
    if (command_line.find(home) != std::string::npos)
      found.push_back(std::move(command_line));
  }
  return found;
}

int renderers_holding_pictures(const std::string& home) {
  int holding = 0;
  for (long kilobytes : renderer_shared_kilobytes(home))
    holding += kilobytes >= kPictureKilobytes;
  return holding;
}

// The engine behind one page runs a renderer for that page and none kept ready for a page to
// come, and its network service within its browser process, not in a process of its own.
TEST_F(DesktopMemory, TheEngineRunsNoProcessWithoutWorkOfItsOwn) {
  journey.server.on("/page.html", html(block_page("Only Page", kBlockColour)));
  journey.run_program("/page.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Only Page"); }, testing::kFirstPageShown));
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());
  // Long enough for the engine to have started what it starts after a page loads.
  std::this_thread::sleep_for(testing::scaled(5s));
  const std::string home = journey.home.path().string();
  int page_renderers = 0;
  int network_services = 0;
  for (const std::string& command_line : engine_command_lines(home)) {
    page_renderers += command_line.find("--type=renderer") != std::string::npos &&
                      command_line.find("--extension-process") == std::string::npos;
    network_services +=
        command_line.find("--utility-sub-type=network.mojom.NetworkService") != std::string::npos;
  }
  EXPECT_EQ(page_renderers, 1) << "renderers for one page";
  EXPECT_EQ(network_services, 0) << "network service processes";
}

TEST_F(DesktopMemory, TabsHiddenLongestLetTheEnginesPictureOfTheirPageGo) {
  constexpr int kTabs = 8;
  for (int tab = 1; tab <= kTabs; ++tab) {
    journey.server.on(fmt::format("/tab{}.html", tab),
                      html(block_page(fmt::format("Tab Page {}", tab), colour_of(tab)) +
                           kWordsToPaint));
  }
  journey.run_program("/tab1.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Tab Page 1"); }, testing::kFirstPageShown));
  // Each tab opened in turn is shown, so each page painted a picture before it went behind.
  for (int tab = 2; tab <= kTabs; ++tab) {
    const std::string path = fmt::format("/tab{}.html", tab);
    journey.run("xdotool key --delay 0 ctrl+t type --delay 0 '" + journey.server.url(path) + "'");
    journey.run("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return requested(journey.server, path); })) << path;
    ASSERT_TRUE(eventually([&] {
      return journey.window_titled(fmt::format("Tab Page {}", tab));
    })) << path;
    ASSERT_TRUE(eventually([&] { return !journey.block(colour_of(tab), 190, 110).empty(); }))
        << path << " was not shown";
  }
  journey.run("xdotool key ctrl+1");
  ASSERT_TRUE(eventually([&] { return !journey.block(kBlockColour, 190, 110).empty(); }));

  // The shown page keeps its picture, and the engine keeps those of the pages hidden last for a
  // quick return, five pictures in all as for its own tabs; the others let theirs go once the
  // tabs stay as they are.
  const std::string home = journey.home.path().string();
  EXPECT_TRUE(eventually([&] { return renderers_holding_pictures(home) <= 5; }, 90s))
      << renderers_holding_pictures(home) << " of the " << kTabs
      << " pages' renderers still hold a picture";
  // The page shown is still drawn: its picture was not taken from it.
  EXPECT_FALSE(journey.block(kBlockColour, 190, 110).empty());
}

TEST_F(DesktopMemory, PagesOpenedBehindLetTheEnginesPictureOfTheirPageGo) {
  constexpr int kTabs = 8;
  // A column of links, each opened behind with the middle button to a page of words that tells
  // when it was drawn.
  std::string links;
  for (int tab = 1; tab <= kTabs; ++tab) {
    links += fmt::format("<a href='/behind{}.html' style='display:block;margin:0 0 10px 40px;"
                         "width:160px;height:30px;background:#{:06X}'></a>",
                         tab, kBlockColour);
    journey.server.on(
        fmt::format("/behind{}.html", tab),
        html(block_page(fmt::format("Behind Page {}", tab), colour_of(tab)) + kWordsToPaint +
             fmt::format("<script>onload = () => requestAnimationFrame(() =>"
                         " report('/drawn{}?' + document.visibilityState))</script>",
                         tab)));
  }
  journey.server.on("/links.html",
                    html("<!doctype html><title>Links Page</title><style>body{margin:0;"
                         "padding-top:40px;background:#fff}</style>" + links));
  journey.run_program("/links.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Links Page"); }, testing::kFirstPageShown));
  const testing::Box column = journey.block(kBlockColour, 150, 20);
  ASSERT_FALSE(column.empty());
  for (int tab = 1; tab <= kTabs; ++tab) {
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 2", column.left + 20,
                            column.top + 15 + (tab - 1) * 40));
    const std::string drawn = fmt::format("/drawn{}", tab);
    ASSERT_TRUE(eventually([&] { return requested(journey.server, drawn); })) << drawn;
  }
  EXPECT_TRUE(journey.window_titled("Links Page"));

  // Each page opened behind was drawn once, as a page shown then hidden was: the engine keeps
  // the pictures of a few of them, five in all, and lets the others go.
  const std::string home = journey.home.path().string();
  EXPECT_TRUE(eventually([&] { return renderers_holding_pictures(home) <= 5; }, 90s))
      << renderers_holding_pictures(home) << " of the " << kTabs
      << " pages' renderers still hold a picture";
  // The page in front is still drawn.
  EXPECT_FALSE(journey.block(kBlockColour, 150, 20).empty());
}

TEST_F(DesktopMemory, APageReloadingItselfBehindIsDrawnAFewTimesAMinuteAtMost) {
  // A page opened behind that reloads itself as soon as it has loaded, and tells when it was
  // drawn.
  journey.server.on("/links.html",
                    html(fmt::format("<!doctype html><title>Links Page</title><style>body{{"
                                     "margin:0;background:#fff}}</style><a href='/reloading.html'"
                                     " style='position:absolute;left:40px;top:40px;width:160px;"
                                     "height:60px;background:#{:06X}'></a>",
                                     kBlockColour)));
  journey.server.on(
      "/reloading.html",
      html(block_page("Reloading Page", kOtherColour) + kWordsToPaint +
           "<script>onload = () => { requestAnimationFrame(() => report('/drawn'));"
           " setTimeout(() => location.reload(), 100); }</script>"));
  journey.run_program("/links.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Links Page"); }, testing::kFirstPageShown));
  const testing::Box link = journey.block(kBlockColour, 150, 50);
  ASSERT_FALSE(link.empty());
  const auto opened = std::chrono::steady_clock::now();
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 2", link.left + 20, link.top + 20));
  constexpr std::size_t kLoads = 8;
  ASSERT_TRUE(eventually([&] {
    return testing::times_requested(journey.server, "/reloading.html") >= kLoads + 1;
  })) << testing::times_requested(journey.server, "/reloading.html") << " loads";
  const auto spacings =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - opened) / 30s;

  // Drawn for its first loads, then twice per half minute at most however often it loads.
  const std::size_t drawn = testing::times_requested(journey.server, "/drawn");
  EXPECT_GE(drawn, 1u);
  EXPECT_LE(drawn, 2 * (1 + static_cast<std::size_t>(spacings)) + 1)
      << drawn << " drawings for " << kLoads << " loads in " << spacings * 30 << " s";
}

}  // namespace
}  // namespace orbitnest
