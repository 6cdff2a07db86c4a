// Copy and paste between the browser, its pages and other programs through the X clipboard, with
// real keys on the browser's own X server: what xclip copies is pasted into the omnibar with
// Ctrl-V and Shift-Insert; what the browser copies (the omnibar's text, a calculation's answer,
// Copy URL) is read by xclip and pasted into a field of a page in the engine's window; a word
// copied in a page is pasted into the omnibar; what the browser copied last is handed to the
// desktop's clipboard manager when it quits.

#include <cctype>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/clipboard_manager.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/http_test_server.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::block_page;
using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;
using testing::requested;

// As the page's encodeURIComponent writes it.
std::string url_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos)
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

class DesktopClipboard : public testing::DesktopJourneys {
 protected:
  // xclip takes the X clipboard with the text.
  void xclip_copies(const std::string& text) {
    const auto file = journey.home.path() / "copied.txt";
    std::ofstream(file, std::ios::binary) << text;
    journey.run(fmt::format("xclip -selection clipboard -i '{}' >/dev/null 2>&1", file.string()));
    // xclip serves from a process of its own, which takes the clipboard soon after.
    ASSERT_TRUE(eventually([&] { return journey.clipboard() == text; }));
  }
  // Clicks the field of the block page showing `colour` (it reports what it holds as /typed?...),
  // selects what it holds and pastes.
  void paste_into_page_field(uint32_t colour) {
    const Box block = journey.block(colour, 190, 110);
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 170));
    journey.run("xdotool sleep 0.3 key --delay 40 ctrl+a ctrl+v");
  }
  // What the page field's last report said it holds.
  std::string last_typed() const { return testing::last_typed(journey.server); }
};

TEST_F(DesktopClipboard, CopyAndPasteGoBothWaysThroughTheXClipboard) {
  auto& server = journey.server;
  server.on("/start.html", html(block_page("Start Page", kBlockColour)));
  server.on("/pasted.html", html(block_page("Pasted Page", kBlockColour)));
  server.on("/inserted.html", html(block_page("Inserted Page", kOtherColour)));
  server.on("/from-page.html", html(block_page("From Page", kBlockColour)));
  journey.run_program("/start.html");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Start Page"); },
                         testing::kFirstPageShown));
  journey.block(kBlockColour, 190, 110);

  // Another program's copy pastes into the omnibar with Ctrl-V, and with Shift-Insert.
  xclip_copies(server.url("/pasted.html"));
  journey.run("xdotool key --delay 40 ctrl+l ctrl+v Return");
  ASSERT_TRUE(eventually([&] { return requested(server, "/pasted.html"); }))
      << "Ctrl-V in the omnibar did not paste what xclip copied";
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Pasted Page"); }));
  xclip_copies(server.url("/inserted.html"));
  journey.run("xdotool key --delay 40 ctrl+l shift+Insert Return");
  ASSERT_TRUE(eventually([&] { return requested(server, "/inserted.html"); }))
      << "Shift-Insert in the omnibar did not paste what xclip copied";
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Inserted Page"); }));
  journey.block(kOtherColour, 190, 110);

  // The omnibar's Ctrl-C reaches other programs, and a page's field pastes it.
  xclip_copies("placeholder");
  journey.run("xdotool key --delay 40 ctrl+l ctrl+c Escape");
  std::string omnibar_text;
  EXPECT_TRUE(eventually([&] {
    omnibar_text = journey.clipboard();
    return omnibar_text.ends_with("/inserted.html");
  })) << omnibar_text;
  paste_into_page_field(kOtherColour);
  EXPECT_TRUE(eventually([&] { return last_typed() == url_encoded(omnibar_text); })) << last_typed();

  // A calculation's answer, copied by Return in the omnibar.
  journey.run("xdotool key --delay 40 ctrl+l");
  journey.run("xdotool type --delay 30 '1000*3'");
  journey.run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return journey.clipboard() == "3000"; })) << journey.clipboard();
  paste_into_page_field(kOtherColour);
  EXPECT_TRUE(eventually([&] { return last_typed() == "3000"; })) << last_typed();

  // Copy URL (Ctrl-Shift-C), while the page has the keyboard.
  xclip_copies("placeholder");
  journey.run("xdotool key ctrl+shift+c");
  EXPECT_TRUE(eventually([&] { return journey.clipboard() == server.url("/inserted.html"); }))
      << journey.clipboard();

  // A word copied in the page (by the engine itself) pastes into the omnibar.
  const Box block = journey.block(kOtherColour, 190, 110);
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 170));
  journey.run("xdotool sleep 0.3 key --delay 40 ctrl+a BackSpace");
  journey.run("xdotool type --delay 20 '" + server.url("/from-page.html") + "'");
  journey.run("xdotool key --delay 40 ctrl+a ctrl+c");
  ASSERT_TRUE(eventually([&] { return journey.clipboard() == server.url("/from-page.html"); }))
      << journey.clipboard();
  journey.run("xdotool key --delay 40 ctrl+l ctrl+v Return");
  EXPECT_TRUE(eventually([&] { return requested(server, "/from-page.html"); }))
      << "the page's copy did not reach the omnibar";

  // What the browser copied last outlives it, kept by the desktop's clipboard manager.
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("From Page"); }));
  journey.run("xdotool key ctrl+shift+c");
  ASSERT_TRUE(eventually([&] { return journey.clipboard() == server.url("/from-page.html"); }));
  testing::ClipboardManager manager(journey.screen->display());
  journey.quit();
  EXPECT_EQ(journey.program->wait_for_exit(60s), 0);
  journey.program.reset();
  EXPECT_EQ(manager.kept(), server.url("/from-page.html"));
}

}  // namespace
}  // namespace orbitnest
