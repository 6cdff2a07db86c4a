// The browser with the keyboard alone, on a desktop with a window manager and real keys: Tab
// from the omnibar gives the page the keyboard and Tab in the page is the page's, Escape in the
// omnibar goes back to the page, F6 goes from the page to the omnibar; in the browser's own
// question Tab goes from its field to its buttons with a focus ring on the screen, and Space
// presses the button the ring is on.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested;

class DesktopKeyboardAlone : public testing::DesktopJourneys {
 protected:
  std::string last_typed() const { return testing::last_typed(journey.server); }
  // The answer the page reported from its prompt (after "/answer?"); empty before one.
  std::string answer() const {
    std::string found;
    for (const auto& request : journey.server.requests()) {
      const std::string target = request.target;
      if (target.rfind("/answer?", 0) == 0) found = target.substr(8);
    }
    return found;
  }
};

// The block page, which also asks a question (a prompt) when Q is typed outside its field.
std::string asking_page(const std::string& title) {
  return testing::block_page(title, kBlockColour) +
         "<script>document.addEventListener('keydown', e => {"
         " if (e.key !== 'q' || document.activeElement.id === 'i') return;"
         " const a = prompt('Your name?', 'someone');"
         " fetch('/answer?' + encodeURIComponent(String(a))); });</script>";
}

// The asking page, titled "Away" while it does not have the keyboard: a report from the page that
// reaches the browser between a key and the next.
std::string leaving_page(const std::string& title) {
  return asking_page(title) + fmt::format(
      "<script>window.addEventListener('blur', () => document.title = 'Away');"
      " window.addEventListener('focus', () => document.title = '{}');</script>", title);
}

TEST_F(DesktopKeyboardAlone, TabF6AndEscapeMoveTheKeyboardAndSpacePressesTheButtonTheRingIsOn) {
  auto& server = journey.server;
  server.on("/first.html", html(leaving_page("First Page")));
  server.on("/second.html", html(asking_page("Second Page")));
  if (!start_managed("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown));
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());

  // Tab from the omnibar gives the page the keyboard; the next Tab is the page's, to its field.
  journey.run("xdotool key ctrl+l sleep 0.3 key Tab sleep 0.3 key Tab sleep 0.3 type --delay 40 abc");
  ASSERT_TRUE(eventually([&] { return last_typed() == "abc"; }))
      << "Tab did not go from the omnibar into the page's field: " << last_typed();

  // Escape in the omnibar gives the keyboard back to the page, where its field still has it.
  journey.run("xdotool key ctrl+l sleep 0.3 type --delay 40 zz");
  journey.run("xdotool sleep 0.2 key Escape sleep 0.3 type --delay 40 d");
  ASSERT_TRUE(eventually([&] { return last_typed() == "abcd"; }))
      << "Escape did not give the page the keyboard: " << last_typed();

  // F6 in the page goes to the omnibar, whose address is selected: typing replaces it, though the
  // page changed its title meanwhile (as it lost the keyboard) and the browser showed it.
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); }));
  journey.run("xdotool key F6");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Away"); }))
      << "the page did not hear that it lost the keyboard; the keyboard is on: " << journey.keyboard_holder();
  journey.run("xdotool sleep 0.3 type --delay 30 '" + server.url("/second.html") + "'");
  journey.run("xdotool sleep 0.2 key Return");
  ASSERT_TRUE(eventually([&] { return requested(server, "/second.html"); }))
      << "F6 did not take the keyboard to the omnibar: the page's field holds " << last_typed()
      << ", the keyboard is on: " << journey.keyboard_holder() << "; the server was asked for:\n"
      << testing::requested_targets(server);
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Second Page"); }));

  // The page has the keyboard again and asks its question.
  journey.run("xdotool sleep 0.5 key q");
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Prompt - "); }))
      << "the question did not take the keyboard: " << journey.keyboard_holder();
  // From the field, Tab goes to the buttons: "Cancel", then "OK" at its right. The ring moves
  // from one to the other, a button's height (and the ring's) on the screen.
  journey.run("xdotool type --delay 40 Ada");
  // Tab after Tab round the question (field, "Cancel", "OK"), until two pictures show the ring
  // going from one button to the other: a change a button's height (and the ring's) high.
  appkit::draw::Bitmap on_cancel = journey.screen->capture();
  appkit::draw::Bitmap on_ok;
  Box ring;
  const auto ring_moved = [&] { return !ring.empty() && ring.height() <= 40 && ring.width() >= 2 * 80; };
  ASSERT_TRUE(eventually([&] {
    journey.run("xdotool key Tab sleep 1");
    on_ok = journey.screen->capture();
    ring = testing::changed_between(on_cancel, on_ok);
    if (ring_moved())
      return true;
    on_cancel = on_ok;
    return false;
  }, 40s)) << "Tab showed no focus ring moving from button to button: " << ring.width() << "x" << ring.height();
  EXPECT_GE(ring.height(), 30) << "the ring goes round a 28-point button";
  EXPECT_LE(ring.height(), 40);
  EXPECT_GE(ring.width(), 2 * 80) << "the ring left one button for the other";
  // The ring is the accent colour, blue: on the first picture round "Cancel", at the left.
  int blue_at_left = 0;
  for (int y = ring.top; y <= ring.bottom; ++y) {
    for (int x = ring.left; x < ring.left + ring.width() / 2; ++x) {
      const uint32_t p = on_cancel.at(x, y);
      const int r = (p >> 16) & 0xFF, b = p & 0xFF;
      blue_at_left += b > r + 80 ? 1 : 0;
    }
  }
  EXPECT_GT(blue_at_left, 2 * 80) << "no blue ring round the button at the left";

  // Space presses the button with the ring, not the default one: back on "Cancel", the answer
  // is none.
  journey.run("xdotool key shift+Tab sleep 0.3 key space");
  ASSERT_TRUE(eventually([&] { return !answer().empty(); }))
      << "Space answered nothing; keyboard in: " << journey.keyboard_holder();
  EXPECT_EQ(answer(), "null") << "Space pressed another button than Cancel";
}

}  // namespace
}  // namespace orbitnest
