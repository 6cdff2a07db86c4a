// The page's pop-up widgets on the desktop, with the whole program on an X server of its own and
// real X input: a page that asks for a thousand pickers within one click gets one menu, which
// Escape closes for good, and the window's shortcuts work again at once; a datalist's
// suggestions come as the browser's own menu, never as the engine's own window beside it.

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/appkit/draw/raster.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::changed_between;
using testing::DesktopJourneys;
using testing::eventually;
using testing::html;
using testing::kBlockColour;

class DesktopPagePopups : public DesktopJourneys {
 protected:
  // The engine's own pop-up windows on the screen: shown override-redirect windows on the root
  // that another process than the browser's put there (the engine marks its windows with its
  // process id; its page windows live inside the browser's).
  std::vector<std::string> engine_popup_windows() const {
    std::vector<std::string> found;
    std::istringstream tree(journey.screen->run("xwininfo -root -children"));
    bool children = false;
    for (std::string line; std::getline(tree, line);) {
      if (line.find("children:") != std::string::npos || line.find("child:") != std::string::npos)
        children = true;
      const auto at = line.find_first_not_of(' ');
      if (!children || at == std::string::npos || line.compare(at, 2, "0x") != 0)
        continue;
      const std::string id = line.substr(at, line.find(' ', at) - at);
      const std::string state = journey.screen->run("xwininfo -id " + id);
      if (state.find("IsViewable") == std::string::npos ||
          state.find("Override Redirect State: yes") == std::string::npos)
        continue;
      const std::string pid = journey.screen->run("xprop -id " + id + " _NET_WM_PID");
      const auto equals = pid.find("= ");
      if (equals != std::string::npos &&
          std::atoi(pid.c_str() + equals + 2) != static_cast<int>(journey.program->pid()))
        found.push_back(id);
    }
    return found;
  }
};

TEST_F(DesktopPagePopups, AFloodOfPickersInOneClickGivesOneMenuThatEscapeEnds) {
  journey.server.on(
      "/flood.html",
      html(fmt::format(
          "<!doctype html><title>Flood Page</title><style>body{{margin:0;background:#fff}}"
          "button{{position:absolute;left:40px;top:40px;width:200px;height:80px;border:0;"
          "background:#{:06X}}}select{{position:absolute;left:40px;top:200px}}</style>"
          "<button id=b></button><select id=s><option>One</option><option>Two</option>"
          "</select><input type=color id=c style='position:absolute;left:40px;top:260px'>"
          "<script>b.onclick = () => {{ for (let i = 0; i < 1000; ++i) {{"
          " try {{ s.showPicker(); c.showPicker(); }} catch (e) {{}}"
          " s.dispatchEvent(new CustomEvent('__obshowpicker', {{composed: true}})); }} }}"
          "</script>",
          kBlockColour)));
  journey.run_program("/flood.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Flood Page"); }, testing::kFirstPageShown));
  const Box button = journey.block(kBlockColour, 190, 70);
  ASSERT_FALSE(button.empty());
  journey.run(fmt::format("xdotool mousemove --sync {} {}", button.left + 100, button.bottom + 400));
  const auto before = journey.screen->capture();
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", button.left + 100,
                          button.top + 40));
  // The select's list opens below it (the select, 160 points below the button's top, may keep
  // a focus ring).
  const int below_select = button.top + 195;
  Box menu;
  ASSERT_TRUE(eventually([&] {
    menu = changed_between(before, journey.screen->capture(), below_select);
    return !menu.empty() && menu.height() > 30;
  }));

  // Escape ends it, and no other menu follows.
  journey.run("xdotool key Escape");
  ASSERT_TRUE(eventually([&] {
    return changed_between(before, journey.screen->capture(), below_select).empty();
  }));
  const auto quiet_until = std::chrono::steady_clock::now() + testing::scaled(3s);
  while (std::chrono::steady_clock::now() < quiet_until) {
    const Box again = changed_between(before, journey.screen->capture(), below_select);
    ASSERT_TRUE(again.empty()) << "another menu at " << again.left << "," << again.top;
  }

  // The window's own keys reach it: Ctrl+W closes the page's tab.
  journey.run("xdotool key ctrl+w");
  EXPECT_TRUE(eventually([&] { return !journey.window_titled("Flood Page"); }));
}

TEST_F(DesktopPagePopups, ADatalistsSuggestionsAreTheBrowsersMenuOnly) {
  journey.server.on(
      "/list.html",
      html(fmt::format(
          "<!doctype html><title>List Page</title><style>body{{margin:0;background:#fff}}"
          "input{{position:absolute;left:40px;top:40px;width:240px;height:30px;border:0;"
          "background:#{:06X};color:#fff;font:16px sans-serif}}</style>"
          "<input id=l list=fruits><datalist id=fruits><option value=Apricot>"
          "<option value=Avocado><option value=Blueberry></datalist>"
          "<script>l.onchange = () => document.title = 'Chose ' + l.value</script>",
          kBlockColour)));
  journey.run_program("/list.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("List Page"); }, testing::kFirstPageShown));
  const Box field = journey.block(kBlockColour, 230, 26);
  ASSERT_FALSE(field.empty());

  // A click in the field, a second one, and typing: the engine opens no list of its own.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", field.left + 40,
                          field.top + 15));
  journey.run("sleep 0.5");
  journey.run("xdotool click 1 sleep 0.3 type --delay 80 a");
  const auto quiet_until = std::chrono::steady_clock::now() + testing::scaled(2s);
  while (std::chrono::steady_clock::now() < quiet_until)
    ASSERT_EQ(engine_popup_windows(), std::vector<std::string>{});

  // Down shows the suggestions that match as the browser's menu below the field.
  journey.run(fmt::format("xdotool mousemove --sync {} {}", field.left + 40, field.bottom + 300));
  const auto before = journey.screen->capture();
  journey.run("xdotool key Down");
  Box menu;
  ASSERT_TRUE(eventually([&] {
    menu = changed_between(before, journey.screen->capture(), field.bottom + 3);
    return !menu.empty() && menu.height() > 30;
  }));
  EXPECT_NEAR(menu.left, field.left, 8) << menu.left << "," << menu.top;
  EXPECT_EQ(engine_popup_windows(), std::vector<std::string>{});
  journey.run("xdotool key Down sleep 0.2 key Return");
  EXPECT_TRUE(eventually([&] { return journey.window_titled("Chose Apricot"); }));
  EXPECT_EQ(engine_popup_windows(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orbitnest
