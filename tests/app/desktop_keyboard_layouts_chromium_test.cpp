// A keyboard layout switched while the browser runs, on the desktop with a window manager and
// real X input: the browser started on a US keyboard follows the layout the X server has now.
// On a French keyboard Ctrl+A selects a page field's text (the key a US keyboard calls Q, which
// must not quit) and Ctrl+W closes a tab; German letters typed into the omnibar arrive as typed;
// on a Russian keyboard Cyrillic arrives as typed and Ctrl+T (the key of Latin T) opens a tab.

#include <chrono>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::block_page;
using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested_target;

class DesktopKeyboardLayouts : public testing::DesktopJourneys {
 protected:
  // The program's process is there and not ended.
  bool program_running() const {
    std::ifstream stat(fmt::format("/proc/{}/stat", journey.program->pid()));
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return stat && state != "Z" && state != "X";
  }
  // What the omnibar holds, selected and copied with the keys of the layout in force.
  std::string omnibar_text(const std::string& select_all_and_copy) {
    journey.run("xdotool sleep 0.2 key --delay 60 " + select_all_and_copy);
    std::string text;
    eventually([&] {
      text = journey.clipboard();
      return !text.empty() && text != "placeholder";
    }, 10s);
    return text;
  }
  void clear_clipboard() {
    journey.run("printf placeholder | xclip -selection clipboard -i >/dev/null 2>&1");
    eventually([&] { return journey.clipboard() == "placeholder"; }, 10s);
  }
  void set_layout(const std::string& layout) {
    journey.run("setxkbmap " + layout);
    // setxkbmap names the layout on the root window as it sets it.
    ASSERT_TRUE(eventually([&] {
      return journey.screen->run("setxkbmap -query").find("layout:     " + layout) != std::string::npos;
    }, 10s));
  }
};

TEST_F(DesktopKeyboardLayouts, TheBrowserFollowsALayoutSwitchedWhileItRuns) {
  if (journey.screen->run("command -v setxkbmap").empty())
    GTEST_SKIP() << "setxkbmap is not installed";
  auto& server = journey.server;
  // The page reports its field's selection as it changes (/selected?<start>-<end>).
  server.on("/layout.html",
            html(block_page("Layout Page", kBlockColour) +
                 "<script>let last = ''; setInterval(() => { const i = document.getElementById('i');"
                 "const now = i.selectionStart + '-' + i.selectionEnd;"
                 "if (document.activeElement == i && now != last) { last = now; fetch('/selected?' + now); }"
                 "}, 100)</script>"));
  if (!start_managed("/layout.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Layout Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());

  // French: a word typed into the page's field, then Ctrl+A selects it all.
  set_layout("fr");
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 170));
  journey.run("xdotool sleep 0.3 type --delay 40 bonjour");
  ASSERT_TRUE(eventually([&] { return requested_target(server, "/typed?bonjour"); }))
      << testing::requested_targets(server);
  journey.run("xdotool sleep 0.2 key ctrl+a");
  EXPECT_TRUE(eventually([&] { return requested_target(server, "/selected?0-7"); }))
      << testing::requested_targets(server);
  EXPECT_TRUE(program_running()) << "Ctrl+A on a French keyboard ended the browser";
  ASSERT_TRUE(journey.browser_window_titled("Layout Page"));

  // Ctrl+W closes the tab Ctrl+T opened.
  journey.run("xdotool key ctrl+t");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("New Tab"); }));
  journey.run("xdotool sleep 0.5 key ctrl+w");
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Layout Page"); }))
      << "Ctrl+W on a French keyboard did not close the new tab";

  // German letters typed into the omnibar arrive as typed.
  set_layout("de");
  clear_clipboard();
  journey.run("xdotool sleep 0.3 key ctrl+l");
  journey.run("xdotool sleep 0.3 type --delay 60 'zäöüß'");
  EXPECT_EQ(omnibar_text("ctrl+a ctrl+c"), "zäöüß");
  journey.run("xdotool key --delay 60 Escape Escape");

  // Russian: Cyrillic as typed, and Ctrl+T on the key of Latin T (and of Cyrillic ie) opens a tab.
  set_layout("ru");
  clear_clipboard();
  journey.run("xdotool sleep 0.3 key ctrl+Cyrillic_de");
  journey.run("xdotool sleep 0.3 type --delay 60 'привет'");
  // The keys of Latin A and C: Cyrillic ef and es.
  EXPECT_EQ(omnibar_text("ctrl+Cyrillic_ef ctrl+Cyrillic_es"), "привет");
  journey.run("xdotool key --delay 60 Escape Escape");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Layout Page"); }));
  journey.run("xdotool sleep 0.3 key ctrl+Cyrillic_ie");
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("New Tab"); }))
      << "Ctrl+T on a Russian keyboard opened no tab";

  set_layout("us");
  EXPECT_TRUE(program_running());
}

}  // namespace
}  // namespace orbitnest
