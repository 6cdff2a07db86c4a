// A tab's title on the desktop: the tab and the window take the page's title as soon as the page
// has one, while the rest of the page is still on its way, and a tab a page opened with
// window.open takes its page's title as any other.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest::testing {
namespace {

using namespace std::chrono_literals;

class DesktopPageTitles : public DesktopJourneys {};

// A page that sends its head, title and all, and then holds its connection without a word for
// longer than any journey lasts.
ScriptedResponse page_still_loading(const std::string& title) {
  ScriptedResponse page;
  page.headers = {{"content-type", "text/html; charset=utf-8"}};
  page.framing = ScriptedResponse::Framing::Chunked;
  page.pieces = {fmt::format("<!doctype html><html><head><meta charset=utf-8><title>{}</title>"
                             "</head><body style='background:#fff'><p>The first part.</p>",
                             title),
                 "<p>The rest.</p></body></html>"};
  page.pause_between_pieces = 600s;
  return page;
}

TEST_F(DesktopPageTitles, ALoadingPagesTabTakesItsTitleBeforeTheLoadEnds) {
  journey.server.on("/loading.html", page_still_loading("Arrived Title"));
  journey.run_program("/loading.html");
  ASSERT_TRUE(eventually([&] { return requested(journey.server, "/loading.html"); },
                         kFirstPageShown));
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Arrived Title | orbitnest"); }))
      << "the window is titled "
      << journey.search("--class '^orbitnest$' getwindowname %@");
}

TEST_F(DesktopPageTitles, ATabAPageOpenedWithWindowOpenTakesItsPagesTitle) {
  journey.server.on(
      "/opener.html",
      html(fmt::format("<!doctype html><title>Opener Page</title><style>body{{margin:0;"
                       "background:#fff}}button{{position:absolute;left:40px;top:40px;width:200px;"
                       "height:120px;border:0;background:#{:06X}}}</style><button "
                       "onclick=\"window.open('/opened.html')\"></button>",
                       kBlockColour)));
  journey.server.on("/opened.html",
                    html("<!doctype html><title>Opened Page</title><body><p>opened</p>"));
  journey.run_program("/opener.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Opener Page"); }, kFirstPageShown));
  const Box button = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(button.empty());
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", button.left + 100, button.top + 60));
  ASSERT_TRUE(eventually([&] { return requested(journey.server, "/opened.html"); }));
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Opened Page | orbitnest"); }))
      << "the window is titled "
      << journey.search("--class '^orbitnest$' getwindowname %@");
}

}  // namespace
}  // namespace orbitnest::testing
