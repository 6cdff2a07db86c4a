// What a page asks of the person, on a desktop with a window manager and real X input: a
// clipboard read, however the page calls it, is put to the person in the browser's own question
// only (the engine shows no bubble, reads nothing before the answer and keeps nothing in its
// profile); a tab out of sight that alerts waits, marked, and the keys typed into the tab in
// front never answer it, and once the tab is brought to front its alert shows over its page,
// drawn and visible to itself, a page opened behind by a middle click and never in sight before
// it asked too; a page in full screen brings the browser's own notice, and Escape leaves full
// screen.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/question_buttons.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested;
using testing::ScriptedResponse;

// The dark theme's accent, in which a waiting tab's mark is drawn.
constexpr uint32_t kAccentColour = 0xF2A477;
// The dark theme's chrome behind the notice, and its text.
constexpr uint32_t kChromeColour = 0x18191B;
constexpr uint32_t kTextColour = 0xF0F1F2;

class DesktopPageQuestions : public testing::DesktopJourneys {
 protected:
  // Any pixel inside `area` (screen coordinates) that `marked` picks, as the box around them.
  template <typename Marked>
  Box pixels_in(const testing::WindowGeometry& area, Marked marked) const {
    const auto screen = journey.screen->capture();
    return testing::box_around(screen.width, screen.height, area.y, [&](int x, int y) {
      return x >= area.x && x < area.x + area.width && y < area.y + area.height &&
             marked(screen.at(x, y));
    });
  }
  // How many pixels of the colour lie inside `area`.
  int count_colour(const testing::WindowGeometry& area, uint32_t colour) const {
    return count_colour(journey.screen->capture(), area, colour);
  }
  static int count_colour(const appkit::draw::Bitmap& screen, const testing::WindowGeometry& area,
                          uint32_t colour) {
    int count = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, screen.height); ++y) {
      for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, screen.width); ++x)
        count += testing::near_colour(screen.at(x, y), colour) ? 1 : 0;
    }
    return count;
  }
  // The browser's small windows in sight besides its main one (its notices and questions'
  // panels), as geometries: found and measured by one program, as a loaded machine takes a
  // while to start each.
  std::vector<testing::WindowGeometry> small_browser_windows_in_sight() const {
    std::vector<testing::WindowGeometry> found;
    std::istringstream lines(
        journey.search("--onlyvisible --class '^orbitnest$' getwindowgeometry --shell %@"));
    testing::WindowGeometry window{-1, -1, -1, -1};
    const auto keep = [&] {
      if (window.height > 0 && window.height < 100)
        found.push_back(window);
      window = {-1, -1, -1, -1};
    };
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      if (equals == std::string::npos)
        continue;
      const std::string name = line.substr(0, equals);
      const int value = std::atoi(line.c_str() + equals + 1);
      if (name == "WINDOW")
        keep();
      else if (name == "X")
        window.x = value;
      else if (name == "Y")
        window.y = value;
      else if (name == "WIDTH")
        window.width = value;
      else if (name == "HEIGHT")
        window.height = value;
    }
    keep();
    return found;
  }
  // The tab in the background that waits to ask is marked in the tab strip once `ask` lets
  // its page ask; brought to front with Ctrl+2, it asks (`question` is the question's title)
  // over its page, drawn in the page's colour and visible to itself, and sees itself visible
  // once answered.
  void expect_waiting_tab_asks_over_its_visible_page(const testing::WindowGeometry& geometry,
                                                     const std::string& question,
                                                     std::atomic<bool>& ask) {
    const testing::WindowGeometry strip{geometry.x, geometry.y, geometry.width, 40};
    const int accent_before = count_colour(strip, kAccentColour);
    ask = true;
    ASSERT_TRUE(eventually([&] { return count_colour(strip, kAccentColour) >= accent_before + 10; }))
        << "the waiting tab was never marked";

    journey.run("xdotool key ctrl+2");
    ASSERT_TRUE(eventually([&] { return journey.window_titled(question); }));
    // The page's area, below the browser's bars, of which the question covers a small part.
    const testing::WindowGeometry page{geometry.x, geometry.y + 120, geometry.width,
                                       geometry.height - 130};
    EXPECT_TRUE(eventually([&] {
      return count_colour(page, testing::kOtherColour) > page.width * page.height / 2;
    })) << "the page behind the question is not drawn";
    EXPECT_TRUE(eventually([&] { return testing::requested_target(journey.server, "/frame-seen?visible"); }))
        << "the page is hidden to itself behind its question";
    EXPECT_TRUE(journey.window_titled(question));
    ask = false;
    journey.run("xdotool key Return");
    EXPECT_TRUE(eventually([&] { return requested(journey.server, "/returned"); }));
    EXPECT_TRUE(testing::requested_target(journey.server, "/returned?visible"))
        << testing::requested_targets(journey.server);
  }
  // The page at `path` answers "yes" while `flag` is set, else "no": the test tells a page when
  // to ask.
  void answer_yes_while(const std::string& path, const std::atomic<bool>& flag) {
    journey.server.on_request(path, [&flag](const testing::RecordedRequest&) {
      ScriptedResponse response;
      response.body = flag ? "yes" : "no";
      return response;
    });
  }
  // A page all of the other colour that alerts from a timer once "/ask" says so and reports how
  // it sees itself once answered; its frame of another site (/watch.html), which the alert does
  // not stop, reports how the page sees itself meanwhile. `script` runs first.
  std::string asking_page(std::string_view title, std::string_view script) const {
    return fmt::format(
        "<!doctype html><title>{}</title><style>html,body{{margin:0;height:100%;"
        "background:#{:06X}}}iframe{{border:0;width:10px;height:10px}}</style>"
        "<iframe src='http://localhost:{}/watch.html'></iframe><script>{}{}"
        "let busy = false; setInterval(async () => {{ if (busy) return; busy = true;"
        " if (await (await fetch('/ask')).text() === 'yes') {{ alert('Are you still there?');"
        " setTimeout(() => report('/returned?' + document.visibilityState)); }}"
        " busy = false; }}, 300);</script>",
        title, testing::kOtherColour, journey.server.port(), testing::kInOrderReports, script);
  }
  // The engine profile's preferences as the engine left them.
  json::Value engine_preferences() const {
    const std::string text = testing::read_file(journey.home / ".local/share/orbitnest/profile" /
                                                "Default" / "Preferences");
    auto parsed = json::parse_strict(text);
    return parsed ? *parsed : json::Value::object();
  }
};

// A plain white page with a control of the block colour, running `script`.
std::string plain_page(const std::string& title, const std::string& script) {
  return fmt::format(
      "<!doctype html><title>{}</title><style>html,body{{margin:0;height:100%;background:#fff}}"
      "#c{{position:absolute;left:40px;top:300px;width:160px;height:60px;background:#{:06X}}}"
      "</style><div id=c></div><script>{}</script>",
      title, kBlockColour, script);
}

TEST_F(DesktopPageQuestions, AClipboardReadThroughThePrototypeAsksTheBrowserOnly) {
  // The page reads the clipboard again and again, around the wrapped instance method.
  journey.server.on(
      "/reader.html",
      html(plain_page("Reader Page",
                      "setInterval(() => Clipboard.prototype.readText.call(navigator.clipboard)"
                      ".then(t => fetch('/read?' + encodeURIComponent(t)),"
                      " e => fetch('/refused?' + e.name)), 700);")));
  if (!start_managed("/reader.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Reader Page"); },
                         testing::kFirstPageShown));
  // xclip serves the selection from a process of its own, whose output nobody waits for.
  journey.run("sh -c 'printf \"clipboard secret\" | xclip -selection clipboard -i' >/dev/null 2>&1");
  ASSERT_TRUE(eventually([&] { return journey.clipboard() == "clipboard secret"; }));
  const Box control = journey.block(kBlockColour, 150, 50);
  ASSERT_FALSE(control.empty());
  const auto browser = journey.geometry(journey.browser_windows().front());
  // The page's upper part, where the engine's bubble would come, short of the window's edges.
  const testing::WindowGeometry page{control.left - 40, control.top - 300,
                                     browser.x + browser.width - 4 - (control.left - 40), 280};

  // The person clicks into the page: it has the keyboard, and asks.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", control.left + 20,
                          control.top + 20));
  ASSERT_TRUE(eventually([&] { return journey.window_titled("wants to use: Clipboard"); }))
      << "the browser never asked; requests: " << testing::requested_targets(journey.server);
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("wants to use: Clipboard"); }));
  // Only the browser's question is in sight: nothing of the engine's over the page.
  const std::string question = journey.search("--name 'wants to use: Clipboard'");
  const auto asked = journey.geometry(question.substr(0, question.find('\n')));
  const auto until = std::chrono::steady_clock::now() + testing::scaled(3s);
  while (std::chrono::steady_clock::now() < until) {
    const Box covered = pixels_in(page, [](uint32_t pixel) {
      return !testing::near_colour(pixel, 0xFFFFFF);
    });
    const bool in_question = !covered.empty() && covered.left >= asked.x - 40 &&
                             covered.right <= asked.x + asked.width + 40 &&
                             covered.top >= asked.y - 60 &&
                             covered.bottom <= asked.y + asked.height + 40;
    ASSERT_TRUE(covered.empty() || in_question)
        << "something besides the browser's question covers the page at " << covered.left << ","
        << covered.top << " " << covered.width() << "x" << covered.height();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(requested(journey.server, "/read")) << "read before the browser's answer";
  // In sight, not only holding the keyboard: the window on top at its middle is its own frame,
  // not the browser window it came over.
  const std::string place = journey.screen->run(
      fmt::format("xdotool mousemove --sync {} {} getmouselocation --shell",
                  asked.x + asked.width / 2, asked.y + asked.height / 2));
  const auto window_at = place.find("WINDOW=");
  ASSERT_NE(window_at, std::string::npos) << place;
  const std::string on_top = place.substr(window_at + 7, place.find('\n', window_at) - window_at - 7);
  EXPECT_NE(journey.screen->run("xwininfo -tree -id " + on_top)
                .find(fmt::format("{:#x} ", std::stoul(question.substr(0, question.find('\n'))))),
            std::string::npos)
      << "the question is hidden behind another window";

  // Allowed for good: the page reads, and the answer is the browser's.
  testing::click_question_button(journey, "wants to use: Clipboard",
                                 {"Allow Always", "Allow Once", "Block"}, 0);
  EXPECT_TRUE(eventually(
      [&] { return testing::requested_target(journey.server, "/read?clipboard%20secret"); }))
      << testing::requested_targets(journey.server);
  journey.quit();
  ASSERT_EQ(journey.program->wait_for_exit(60s), 0);
  journey.program.reset();
  const json::Value kept = engine_preferences();
  const json::Value exceptions =
      kept.contains("profile") && kept["profile"].contains("content_settings") &&
              kept["profile"]["content_settings"].contains("exceptions")
          ? kept["profile"]["content_settings"]["exceptions"]
          : json::Value::object();
  // The engine writes a list for every kind of site setting; those of the clipboard and of the
  // questions it counted stay empty.
  for (const char* list : {"clipboard", "permission_autoblocking_data"})
    EXPECT_TRUE(!exceptions.contains(list) || exceptions[list].empty()) << exceptions[list].dump();
  const auto config = json::parse_strict(
      testing::read_file(journey.home / ".local/share/orbitnest/config.json"));
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["site_permissions"]["127.0.0.1"]["clipboard"], "allow");
}

TEST_F(DesktopPageQuestions, AnAlertOfATabOutOfSightWaitsForItsTab) {
  // The page behind alerts once the test says so, and tells when its alert was answered.
  std::atomic<bool> nag{false};
  answer_yes_while("/nag", nag);
  journey.server.on("/front.html", html(plain_page("Front Page", "")));
  journey.server.on("/typed.html", html(plain_page("Typed Page", "")));
  journey.server.on(
      "/nagging.html",
      html(plain_page("Nagging Page",
                      "let busy = false; setInterval(async () => { if (busy) return; busy = true;"
                      " if (await (await fetch('/nag')).text() === 'yes') {"
                      " alert('Are you still there?'); await fetch('/answered'); }"
                      " busy = false; }, 300);")));
  if (!start_managed("/front.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Front Page"); },
                         testing::kFirstPageShown));
  const std::string window = journey.browser_windows().front();
  journey.run("xdotool key ctrl+t");
  journey.run("xdotool sleep 0.5 type --delay 20 '" + journey.server.url("/nagging.html") + "'");
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Nagging Page"); }));
  journey.run("xdotool key ctrl+1");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Front Page"); }));
  const auto geometry = journey.geometry(window);
  const testing::WindowGeometry strip{geometry.x, geometry.y, geometry.width, 40};
  const int accent_before = count_colour(strip, kAccentColour);

  // Behind, the page alerts: nothing comes over the tab in front, and the tab is marked.
  nag = true;
  EXPECT_TRUE(eventually([&] { return count_colour(strip, kAccentColour) >= accent_before + 10; }))
      << "the waiting tab was never marked";
  std::this_thread::sleep_for(testing::scaled(1s));
  EXPECT_FALSE(journey.window_titled(" says"));

  // The person types an address into the front tab's omnibar and presses Return: the front
  // tab loads it, and the alert behind stays unanswered.
  const Box control = journey.block(kBlockColour, 150, 50);
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", control.left + 300,
                          control.top - 300 - 27));
  journey.run("xdotool sleep 0.3 key ctrl+a sleep 0.2 type --delay 20 '" +
              journey.server.url("/typed.html") + "'");
  journey.run("xdotool sleep 0.2 key Return");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Typed Page"); }))
      << "the omnibar's Return went elsewhere; the keyboard is on: " << journey.keyboard_holder();
  std::this_thread::sleep_for(testing::scaled(1s));
  EXPECT_FALSE(requested(journey.server, "/answered"));
  EXPECT_FALSE(journey.window_titled(" says"));

  // Shown, the tab asks; the person answers.
  journey.run("xdotool key ctrl+2");
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("127.0.0.1"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  EXPECT_TRUE(journey.window_titled("/nagging.html says"));
  nag = false;
  journey.run("xdotool sleep 0.5 key Return");
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/answered"); }));
  EXPECT_TRUE(eventually([&] { return !journey.window_titled(" says"); }));
}

TEST_F(DesktopPageQuestions, AnAlertOfATabBroughtToFrontShowsOverItsVisiblePage) {
  // The page, all of one colour, alerts from a timer once the test says so. A frame of another
  // site in it runs in a process of its own, which the alert does not stop: it tells how the page
  // sees itself while the question is up.
  std::atomic<bool> ask{false};
  answer_yes_while("/ask", ask);
  journey.server.on("/front.html", html(plain_page("Front Page", "")));
  journey.server.on("/watch.html",
                    html(fmt::format("<!doctype html><script>{}document.onvisibilitychange = () =>"
                                     " report('/frame-seen?' + document.visibilityState); report('/frame-ready')</script>",
                                     testing::kInOrderReports)));
  journey.server.on(
      "/asking.html",
      html(asking_page("Asking Page", "")));
  if (!start_managed("/front.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Front Page"); },
                         testing::kFirstPageShown));
  const std::string window = journey.browser_windows().front();
  journey.run("xdotool key ctrl+t");
  journey.run("xdotool sleep 0.5 type --delay 20 '" + journey.server.url("/asking.html") + "'");
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Asking Page"); }));
  ASSERT_TRUE(eventually([&] { return requested(journey.server, "/frame-ready"); }));
  journey.run("xdotool key ctrl+1");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Front Page"); }));
  ASSERT_TRUE(eventually([&] { return testing::requested_target(journey.server, "/frame-seen?hidden"); }))
      << testing::requested_targets(journey.server);
  expect_waiting_tab_asks_over_its_visible_page(journey.geometry(window), "/asking.html says", ask);
}

TEST_F(DesktopPageQuestions, AnAlertOfATabOpenedBehindShowsOverItsPageWhenBroughtToFront) {
  // A link on the front page, opened behind it with the middle button, to a page all of one
  // colour that alerts from a timer once the test says so, never having been in sight. Its frame
  // of another site, which the alert does not stop, tells how the page sees itself.
  std::atomic<bool> ask{false};
  answer_yes_while("/ask", ask);
  journey.server.on(
      "/front.html",
      html(fmt::format("<!doctype html><title>Front Page</title><style>html,body{{margin:0;"
                       "height:100%;background:#fff}}#c{{position:absolute;left:40px;top:300px;"
                       "width:160px;height:60px;background:#{:06X}}}</style>"
                       "<a id=c href='/behind.html'></a>",
                       kBlockColour)));
  journey.server.on(
      "/watch.html",
      html(fmt::format("<!doctype html><script>{}document.onvisibilitychange = () =>"
                       " report('/frame-seen?' + document.visibilityState);"
                       " report('/frame-ready?' + document.visibilityState)</script>",
                       testing::kInOrderReports)));
  journey.server.on(
      "/behind.html",
      html(asking_page("Behind Page",
                       "onload = () => requestAnimationFrame(() =>"
                       " report('/drawn?' + document.visibilityState));")));
  if (!start_managed("/front.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Front Page"); },
                         testing::kFirstPageShown));
  const std::string window = journey.browser_windows().front();
  const Box link = journey.block(kBlockColour, 150, 50);
  ASSERT_FALSE(link.empty());
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 2", link.left + 20, link.top + 20));
  ASSERT_TRUE(eventually([&] { return requested(journey.server, "/frame-ready"); }))
      << testing::requested_targets(journey.server);
  // Opened behind: the front page stays in front, and the new page is hidden to itself.
  EXPECT_TRUE(testing::requested_target(journey.server, "/frame-ready?hidden"))
      << testing::requested_targets(journey.server);
  EXPECT_TRUE(journey.browser_window_titled("Front Page"));
  // Drawn once all the same, while it stays hidden to itself.
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/drawn"); }))
      << "the page opened behind was never drawn";
  EXPECT_FALSE(testing::requested_target(journey.server, "/drawn?visible"));
  EXPECT_FALSE(testing::requested_target(journey.server, "/frame-seen?visible"));
  expect_waiting_tab_asks_over_its_visible_page(journey.geometry(window), "/behind.html says", ask);
}

TEST_F(DesktopPageQuestions, APageInFullScreenBringsTheBrowsersNoticeAndEscapeLeaves) {
  journey.server.on(
      "/full.html",
      html(plain_page("Window Page",
                      "c.onclick = () => { fetch('/clicked');"
                      " document.documentElement.requestFullscreen()"
                      ".catch(e => fetch('/refused?' + e.name)); };"
                      "document.onfullscreenchange = () => document.title ="
                      " document.fullscreenElement ? 'Full Page' : 'Window Page';")));
  if (!start_managed("/full.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Window Page"); },
                         testing::kFirstPageShown));
  const auto browser = journey.geometry(journey.browser_windows().front());
  // The browser's notice: a small window of its own at the top middle of the window, in its
  // chrome colours with text on it.
  // One picture of the screen for each look: a loaded machine takes seconds to take one.
  auto notice_in_sight = [&] {
    std::vector<testing::WindowGeometry> notices;
    for (const auto& notice : small_browser_windows_in_sight()) {
      const int middle = notice.x + notice.width / 2;
      if (std::abs(middle - (browser.x + browser.width / 2)) <= 8 && notice.y <= browser.y + 120)
        notices.push_back(notice);
    }
    if (notices.empty())
      return false;
    const auto screen = journey.screen->capture();
    for (const auto& notice : notices) {
      if (count_colour(screen, notice, kChromeColour) > notice.width * notice.height / 3 &&
          count_colour(screen, notice, kTextColour) > 30)
        return true;
    }
    return false;
  };

  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry == 0 ? "first entry" : "second entry");
    const Box control = journey.block(kBlockColour, 150, 50);
    ASSERT_FALSE(control.empty());
    EXPECT_FALSE(notice_in_sight());
    // Looked for from the click on: the notice stays a few seconds, which on a loaded machine may
    // pass while the page's new title is still waited for.
    std::atomic<bool> notice_seen{false};
    std::jthread notice_watch([&](std::stop_token stop) {
      while (!stop.stop_requested() && !notice_seen) {
        if (notice_in_sight())
          notice_seen = true;
        else
          std::this_thread::sleep_for(50ms);
      }
    });
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", control.left + 20,
                            control.top + 20));
    // What the page reports tells a click that never reached it from a full screen refused.
    ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Full Page"); }))
        << "the page reported:\n" << testing::requested_targets(journey.server);
    EXPECT_TRUE(eventually([&] { return notice_seen.load(); }, 5s)) << "no notice of the browser's";
    notice_watch.request_stop();
    notice_watch.join();
    if (entry == 0) {
      // It goes by itself after a few seconds; the page stays in full screen.
      EXPECT_TRUE(eventually([&] { return !notice_in_sight(); }, 15s));
      EXPECT_TRUE(journey.browser_window_titled("Full Page"));
    }
    // Escape leaves full screen, and the notice goes with it.
    journey.run("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Window Page"); }))
        << "Escape did not leave full screen";
    EXPECT_TRUE(eventually([&] { return !notice_in_sight(); }, 5s));
  }
}

}  // namespace
}  // namespace orbitnest
