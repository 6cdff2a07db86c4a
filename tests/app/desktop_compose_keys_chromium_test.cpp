// Dead keys and the Compose key on the desktop with a window manager and real X input: with the
// US international layout a dead acute then "e" types "é" in the omnibar, a dead key before a
// space its accent, and a dead key before a letter it has no accent for nothing at all, as in
// other Linux programs; the Compose key (Right Alt) with ' and e types "é" there too; and the
// page's own field composes as before.

#include <chrono>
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

class DesktopComposeKeys : public testing::DesktopJourneys {
 protected:
  // What the omnibar holds, selected and copied.
  std::string omnibar_text() {
    journey.run("printf placeholder | xclip -selection clipboard -i >/dev/null 2>&1");
    eventually([&] { return journey.clipboard() == "placeholder"; }, 10s);
    journey.run("xdotool sleep 0.2 key --delay 60 ctrl+a ctrl+c");
    std::string text;
    eventually([&] {
      text = journey.clipboard();
      return !text.empty() && text != "placeholder";
    }, 10s);
    return text;
  }
  // setxkbmap's arguments, and a word its query then shows.
  void set_keyboard(const std::string& arguments, const std::string& shown) {
    journey.run("setxkbmap " + arguments);
    ASSERT_TRUE(eventually([&] { return journey.screen->run("setxkbmap -query").find(shown) != std::string::npos; },
                           10s));
  }
};

TEST_F(DesktopComposeKeys, DeadKeysAndTheComposeKeyComposeInTheOmnibarAndThePage) {
  if (journey.screen->run("command -v setxkbmap").empty())
    GTEST_SKIP() << "setxkbmap is not installed";
  auto& server = journey.server;
  server.on("/compose.html", html(block_page("Compose Page", kBlockColour)));
  if (!start_managed("/compose.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Compose Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());

  // US international: its apostrophe key is a dead acute.
  set_keyboard("-layout us -variant intl -option ''", "intl");
  journey.run("xdotool sleep 0.3 key ctrl+l");
  journey.run("xdotool sleep 0.3 key --delay 60 c a f dead_acute e space dead_acute space x dead_acute x y");
  EXPECT_EQ(omnibar_text(), "café 'xy");
  journey.run("xdotool key --delay 60 Escape Escape");

  // The page's field composes the same keys itself.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 170));
  journey.run("xdotool sleep 0.3 key --delay 60 dead_acute e");
  EXPECT_TRUE(eventually([&] { return testing::last_typed(server) == "%C3%A9"; }))
      << testing::requested_targets(server);

  // The Compose key on Right Alt: Compose ' e.
  set_keyboard("-layout us -variant '' -option '' -option compose:ralt", "compose:ralt");
  journey.run("xdotool sleep 0.3 key ctrl+l");
  journey.run("xdotool sleep 0.3 key --delay 60 n a Multi_key quotedbl i v e");
  EXPECT_EQ(omnibar_text(), "naïve");
  journey.run("xdotool key --delay 60 Escape Escape");
  journey.run("xdotool sleep 0.3 key ctrl+l");
  journey.run("xdotool sleep 0.3 key --delay 60 Multi_key apostrophe e");
  EXPECT_EQ(omnibar_text(), "é");
  journey.run("xdotool key --delay 60 Escape Escape");

  // Shortcuts still work beside a sequence: Ctrl+T opens a tab.
  journey.run("xdotool sleep 0.3 key ctrl+t");
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("New Tab"); }));
  set_keyboard("-layout us -variant '' -option ''", "layout:     us");
}

}  // namespace
}  // namespace orbitnest
