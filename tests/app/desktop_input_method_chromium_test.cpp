// An input method on the desktop with a window manager and real X input: IBus runs with its XIM
// server and m17n's Vietnamese telex, and the browser starts with $XMODIFIERS naming it. Telex
// typed into the omnibar arrives as the words it composes ("vieetj" is "việt"), the browser's
// shortcuts still work, and the page's own field still takes typing (the engine speaks to an
// input method itself, or takes the keys as they are).

#include <chrono>
#include <string>
#include <thread>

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

class DesktopInputMethod : public testing::DesktopJourneys {
 protected:
  void TearDown() override {
    if (ibus_started) journey.run(ibus_env() + "ibus exit >/dev/null 2>&1");
    DesktopJourneys::TearDown();
  }
  // IBus keeps its address under the home of the browser and the engine, where they look for it.
  std::string ibus_env() const { return "HOME=" + journey.home.path().string() + " "; }
  // IBus with its XIM server on the journey's screen, typing Vietnamese telex; false when it
  // does not start.
  bool start_ibus() {
    journey.run(ibus_env() +
                "ibus-daemon -d --xim --panel=disable --config=/usr/libexec/ibus-memconf >/dev/null 2>&1");
    ibus_started = true;
    return eventually([&] {
      journey.run(ibus_env() + "ibus engine m17n:vi:telex >/dev/null 2>&1");
      return journey.screen->run(ibus_env() + "ibus engine 2>/dev/null").find("m17n:vi:telex") != std::string::npos;
    }, 30s);
  }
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

  bool ibus_started = false;
};

TEST_F(DesktopInputMethod, TelexThroughIBusTypesVietnameseIntoTheOmnibarAndThePage) {
  if (journey.screen->run("command -v ibus-daemon").empty())
    GTEST_SKIP() << "IBus is not installed";
  auto& server = journey.server;
  server.on("/ime.html", html(block_page("Input Method Page", kBlockColour)));
  if (!journey.start_window_manager(skip_reason))
    GTEST_SKIP() << skip_reason;
  if (!start_ibus())
    GTEST_SKIP() << "IBus did not start with the m17n engine";
  journey.run_program("/ime.html", {{"XMODIFIERS", "@im=ibus"}});
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Input Method Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());

  // The omnibar: the words the input method composes and commits. The first keys may reach the
  // browser before the input method has made its context for the window: typed again until it has.
  std::string typed;
  eventually([&] {
    journey.run("xdotool sleep 0.3 key ctrl+l");
    journey.run("xdotool sleep 0.3 key --delay 80 v i e e t j space");
    typed = omnibar_text();
    journey.run("xdotool key --delay 60 Escape Escape");
    return typed == "việt ";
  }, 60s);
  EXPECT_EQ(typed, "việt ");
  journey.run("xdotool sleep 0.3 key ctrl+l");
  journey.run("xdotool sleep 0.3 key --delay 80 t i e e s n g space v i e e t j space");
  EXPECT_EQ(omnibar_text(), "tiếng việt ");
  journey.run("xdotool key --delay 60 Escape Escape");

  // Shortcuts go straight to the browser: Ctrl+T opens a tab.
  journey.run("xdotool sleep 0.3 key ctrl+t");
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("New Tab"); }));
  journey.run("xdotool sleep 0.5 key ctrl+w");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Input Method Page"); }));

  // The page's field takes typing with the input method running: composed by it when the engine
  // speaks to it, else the keys as typed.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 170));
  journey.run("xdotool sleep 0.5 key --delay 80 v i e e t j space");
  std::string page;
  eventually([&] {
    page = testing::last_typed(server);
    return page == "vi%E1%BB%87t%20" || page == "vieetj%20";
  });
  EXPECT_TRUE(page == "vi%E1%BB%87t%20" || page == "vieetj%20") << testing::requested_targets(server);
}

}  // namespace
}  // namespace orbitnest
