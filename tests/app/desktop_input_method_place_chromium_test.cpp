// Where the input method's candidate window opens for the browser's own fields: IBus runs with
// its XIM server and m17n's Vietnamese telex, and a panel of the test's own in place of IBus's
// records each place IBus gives its candidate window. Composing in the omnibar after typing in the
// page's field puts it at the omnibar's caret, and it follows the caret along the line.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// An IBus panel that writes down the cursor places IBus tells it, one "x y width height" a line
// (in the screen's pixels), and "ready" once it holds the panel's name.
constexpr const char* kRecordingPanel = R"(import sys
import gi
gi.require_version('IBus', '1.0')
from gi.repository import GLib, IBus

IBus.init()
bus = IBus.Bus()
log = open(sys.argv[1], 'a', buffering=1)

class Panel(IBus.PanelService):
    def do_set_cursor_location(self, x, y, w, h):
        log.write('%d %d %d %d\n' % (x, y, w, h))

panel = Panel(connection=bus.get_connection(), object_path=IBus.PATH_PANEL)
bus.request_name(IBus.SERVICE_PANEL, 0)
log.write('ready\n')
GLib.MainLoop().run()
)";

struct CursorPlace {
  int x = 0, y = 0;
};

class DesktopInputMethodPlace : public testing::DesktopJourneys {
 protected:
  void TearDown() override {
    if (panel_started) journey.run("kill $(cat " + (journey.home.path() / "panel.pid").string() + ") 2>/dev/null");
    if (ibus_started) journey.run(ibus_env() + "ibus exit >/dev/null 2>&1");
    DesktopJourneys::TearDown();
  }
  std::string ibus_env() const { return "HOME=" + journey.home.path().string() + " "; }
  bool start_ibus() {
    journey.run(ibus_env() +
                "ibus-daemon -d --xim --panel=disable --config=/usr/libexec/ibus-memconf >/dev/null 2>&1");
    ibus_started = true;
    return eventually([&] {
      journey.run(ibus_env() + "ibus engine m17n:vi:telex >/dev/null 2>&1");
      return journey.screen->run(ibus_env() + "ibus engine 2>/dev/null").find("m17n:vi:telex") != std::string::npos;
    }, 30s);
  }
  bool start_panel() {
    const std::string script = (journey.home.path() / "panel.py").string();
    std::ofstream(script) << kRecordingPanel;
    journey.run(fmt::format("{}/usr/bin/python3 {} {} >/dev/null 2>&1 & echo $! > {}", ibus_env(), script,
                            log_path(), (journey.home.path() / "panel.pid").string()));
    panel_started = true;
    return eventually([&] { return log_text().find("ready") != std::string::npos; }, 30s);
  }
  std::string log_path() const { return (journey.home.path() / "places.txt").string(); }
  std::string log_text() const {
    std::ostringstream text;
    text << std::ifstream(log_path()).rdbuf();
    return text.str();
  }
  // The places told so far, oldest first.
  std::vector<CursorPlace> places() const {
    std::vector<CursorPlace> told;
    std::istringstream lines(log_text());
    for (std::string line; std::getline(lines, line);) {
      CursorPlace place;
      if (std::sscanf(line.c_str(), "%d %d", &place.x, &place.y) == 2) told.push_back(place);
    }
    return told;
  }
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
  bool panel_started = false;
};

TEST_F(DesktopInputMethodPlace, TheCandidateWindowOpensAtTheOmnibarsCaretAfterThePagesField) {
  if (journey.screen->run("command -v ibus-daemon").empty())
    GTEST_SKIP() << "IBus is not installed";
  if (!journey.screen->run("/usr/bin/python3 -c \"import gi; gi.require_version('IBus', '1.0')\" 2>&1").empty())
    GTEST_SKIP() << "IBus's introspection for Python is not installed";
  auto& server = journey.server;
  server.on("/ime.html", html(block_page("Input Method Page", kBlockColour)));
  if (!journey.start_window_manager(skip_reason))
    GTEST_SKIP() << skip_reason;
  if (!start_ibus())
    GTEST_SKIP() << "IBus did not start with the m17n engine";
  ASSERT_TRUE(start_panel()) << log_text();
  journey.run_program("/ime.html", {{"XMODIFIERS", "@im=ibus"}});
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Input Method Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());
  // The page starts 40 pixels above its block: the omnibar's caret is above that.
  const int page_top = block.top - 40;

  // Until the input method has made its context for the window, keys go straight to the field.
  std::string typed;
  eventually([&] {
    journey.run("xdotool sleep 0.3 key ctrl+l");
    journey.run("xdotool sleep 0.3 key --delay 80 v i e e t j space");
    typed = omnibar_text();
    journey.run("xdotool key --delay 60 Escape Escape");
    return typed == "việt ";
  }, 60s);
  ASSERT_EQ(typed, "việt ");

  // Typing in the page's field first, where the engine places the candidates for its own field.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 170));
  journey.run("xdotool sleep 0.5 key --delay 80 v i e e t j space");
  eventually([&] { return !testing::last_typed(server).empty(); });

  // Composing at the start of the omnibar: the place is the omnibar's, above the page.
  const auto in_omnibar = [&](const CursorPlace& place) { return place.y < page_top; };
  journey.run("xdotool sleep 0.3 key ctrl+l");
  journey.run("xdotool sleep 0.3 key --delay 80 BackSpace v i e e");
  std::optional<CursorPlace> first;
  EXPECT_TRUE(eventually([&] {
    const auto told = places();
    if (!told.empty() && in_omnibar(told.back())) first = told.back();
    return first.has_value();
  })) << "the candidate window's places: " << log_text() << "the page starts at " << page_top;
  ASSERT_TRUE(first);

  // Further along the line, the place follows the caret.
  journey.run("xdotool sleep 0.3 key --delay 80 t j space h o a space h o a space v i e e");
  EXPECT_TRUE(eventually([&] {
    const auto told = places();
    return !told.empty() && in_omnibar(told.back()) && told.back().x >= first->x + 40;
  })) << "the candidate window's places: " << log_text() << "first at " << first->x << "," << first->y;
  journey.run("xdotool key --delay 60 Escape Escape");
}

}  // namespace
}  // namespace orbitnest
