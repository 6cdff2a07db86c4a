// Find on the desktop, typed with real keys into the find bar: on a page scrolled down to its
// seventh match, typing shows that match, the first at the top of the view, and leaves the view
// where it was; Return goes on to the next one.

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using testing::eventually;
using testing::html;

class DesktopFind : public testing::DesktopJourneys {
 protected:
  // The page's name for what it shows: "S <id of the selected match> Y <how far it is scrolled>".
  std::string page_state() const {
    const std::string found = journey.search("--name '^S [a-z0-9]+ Y [0-9]+' getwindowname %@");
    // The windows carry more after the page's name: the browser's own, the engine's.
    char id[32] = {};
    int y = -1;
    if (std::sscanf(found.c_str(), "S %31s Y %d", id, &y) != 2)
      return found.substr(0, found.find('\n'));
    return fmt::format("S {} Y {}", id, y);
  }
};

TEST_F(DesktopFind, TypingShowsTheFirstMatchInViewAndReturnTheNext) {
  std::string body =
      "<!doctype html><title>S none Y 0</title><style>p{margin:0;height:400px;font:20px "
      "sans-serif}</style><script>const name = () => { const s = getSelection();"
      " const id = s.anchorNode && s.anchorNode.parentElement ? s.anchorNode.parentElement.id : '';"
      " document.title = 'S ' + (id || 'none') + ' Y ' + Math.round(scrollY); };"
      " document.addEventListener('selectionchange', name); addEventListener('scroll', name);"
      "</script>";
  for (int n = 1; n <= 12; ++n) body += fmt::format("<p id=m{}>run apt-get {}</p>", n, n);
  journey.server.on("/find.html", html(body));
  journey.run_program("/find.html#m7");
  std::string shown;
  ASSERT_TRUE(eventually(
      [&] {
        shown = page_state();
        return shown.starts_with("S none Y ") && shown != "S none Y 0";
      },
      testing::kFirstPageShown))
      << "the page did not scroll to its seventh match: " << shown;
  const std::string scrolled = shown.substr(shown.rfind(' ') + 1);

  journey.run("xdotool key ctrl+f");
  journey.run("xdotool sleep 0.5 type --delay 20 apt-get");
  EXPECT_TRUE(eventually([&] {
    shown = page_state();
    return shown == "S m7 Y " + scrolled;
  })) << "typing showed " << shown << " instead of the seventh match with the view at " << scrolled;

  journey.run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return page_state().starts_with("S m8 Y "); }))
      << "Return showed " << page_state();
}

}  // namespace
}  // namespace orbitnest
