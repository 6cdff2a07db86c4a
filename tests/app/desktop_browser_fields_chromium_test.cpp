// The browser's own fields as a person on this desktop uses them, with real keys and the mouse
// under a window manager: Ctrl-Z takes back what was typed into the omnibar and Ctrl-Shift-Z
// brings it back, while in a page's field Ctrl-Z is still the page's own; text selected in the
// omnibar (all of it, or a part dragged across) is the PRIMARY selection another program reads,
// and a middle click pastes what another program selected.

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
using testing::requested;

class DesktopBrowserFields : public testing::DesktopJourneys {
 protected:
  // What another program reads as the X PRIMARY selection.
  std::string primary() const { return journey.screen->run("timeout 10 xclip -selection primary -o 2>/dev/null"); }
  // xclip takes the PRIMARY selection with the text, as selecting it in another program does.
  void xclip_selects(const std::string& text) {
    const auto file = journey.home.path() / "selected.txt";
    std::ofstream(file, std::ios::binary) << text;
    journey.run(fmt::format("xclip -selection primary -i '{}' >/dev/null 2>&1", file.string()));
    ASSERT_TRUE(eventually([&] { return primary() == text; }));
  }
  // Ctrl-L, then the omnibar's whole text read back through the clipboard.
  std::string omnibar_text() const {
    journey.run("xdotool sleep 0.2 key ctrl+a sleep 0.1 key ctrl+c");
    std::string text;
    eventually([&] { return !(text = journey.clipboard()).empty() && text != "placeholder"; }, 10s);
    return text;
  }
  // What the page field's last report said it holds.
  std::string last_typed() const { return testing::last_typed(journey.server); }
};

TEST_F(DesktopBrowserFields, TheOmnibarUndoesRedoesAndSharesThePrimarySelection) {
  auto& server = journey.server;
  server.on("/start.html", html(block_page("Start Page", kBlockColour)));
  server.on("/redone.html", html(block_page("Redone Page", kBlockColour)));
  // An address long enough to drag across part of it.
  const std::string middle = "/middle-page-with-an-address-long-enough-to-select-a-part-of-it.html";
  server.on(middle, html(block_page("Middle Page", kBlockColour)));
  if (!start_managed("/start.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Start Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);

  // Ctrl-Z takes back the address typed over the page's, as one step.
  journey.run("xdotool key ctrl+l");
  journey.run("xdotool sleep 0.3 type --delay 30 '" + server.url("/redone.html") + "'");
  journey.run("xdotool sleep 0.2 key ctrl+z");
  EXPECT_EQ(omnibar_text(), server.url("/start.html")) << "Ctrl-Z did not undo the typing in the omnibar";

  // Ctrl-Shift-Z brings it back, and Return goes there.
  journey.run("xdotool key ctrl+shift+z sleep 0.2 key Return");
  EXPECT_TRUE(eventually([&] { return requested(server, "/redone.html"); }))
      << "Ctrl-Shift-Z did not redo the typing in the omnibar";
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Redone Page"); }));

  // In the page's own field, Ctrl-Z is the page's.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 170));
  journey.run("xdotool sleep 0.3 type --delay 40 'abc'");
  ASSERT_TRUE(eventually([&] { return last_typed() == "abc"; })) << last_typed();
  journey.run("xdotool key ctrl+z");
  EXPECT_TRUE(eventually([&] { return last_typed() == ""; })) << "the page's field did not undo: " << last_typed();

  // Text selected in the omnibar is what another program reads as the primary selection.
  xclip_selects("placeholder");
  journey.run("xdotool key ctrl+l sleep 0.3 key ctrl+a");
  EXPECT_TRUE(eventually([&] { return primary() == server.url("/redone.html"); })) << primary();

  // A middle click into the emptied omnibar pastes what another program selected.
  xclip_selects(server.url(middle));
  journey.run("xdotool key BackSpace");
  journey.run(fmt::format("xdotool sleep 0.2 mousemove --sync {} {} click 2", block.left - 40 + 300,
                          block.top - 40 - 27));
  journey.run("xdotool sleep 0.3 key Return");
  EXPECT_TRUE(eventually([&] { return requested(server, middle); }))
      << "a middle click did not paste the primary selection into the omnibar";
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Middle Page"); }));

  // A drag across part of the address selects that part, which another program then reads.
  xclip_selects("placeholder");
  journey.run("xdotool key ctrl+l");
  const int omnibar_y = block.top - 40 - 27;
  journey.run(fmt::format("xdotool sleep 0.3 mousemove --sync {} {} mousedown 1 sleep 0.1 mousemove --sync {} {} "
                          "sleep 0.1 mousemove --sync {} {} sleep 0.1 mouseup 1",
                          block.left - 40 + 300, omnibar_y, block.left - 40 + 380, omnibar_y,
                          block.left - 40 + 450, omnibar_y));
  const std::string address = server.url(middle);
  std::string dragged;
  ASSERT_TRUE(eventually([&] { return (dragged = primary()) != "placeholder" && !dragged.empty(); }))
      << "a drag in the omnibar did not become the primary selection";
  EXPECT_NE(address.find(dragged), std::string::npos) << dragged;
  EXPECT_GE(dragged.size(), 5u) << dragged;
  EXPECT_LT(dragged.size(), address.size() - 10) << "the drag selected the part it went across: " << dragged;
}

}  // namespace
}  // namespace orbitnest
