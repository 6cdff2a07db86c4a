// The browser's windows and dialogs on a desktop with a window manager, driven by real X input:
// a tab moved to a new window through its context menu gets a window like any other (framed
// and managed by the window manager, titled, with the keyboard and the window's shortcuts), and
// every dialog with a field takes the keyboard when it opens and gives it back where it was when
// it closes, to a page or to the browser's own field.

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using testing::block_page;
using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested;
using testing::requested_target;
using testing::requested_targets;
using testing::ScriptedResponse;

class DesktopWindows : public testing::DesktopJourneys {
 protected:

  void click(int x, int y, int button = 1) const {
    journey.run(fmt::format("xdotool mousemove --sync {} {} click {}", x, y, button));
  }

  // Clicks into the page's field (below its block) and types there until the page reports it
  // (a person clicks again when the first click came before the page was ready for it).
  bool page_takes_typing(const Box& block, const std::string& text) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      click(block.left + 20, block.top - 40 + 200 + 8);
      journey.run("xdotool sleep 0.3 key ctrl+a sleep 0.2 type --delay 40 '" + text + "'");
      if (eventually([&] { return requested_target(journey.server, "/typed?" + text); },
                     std::chrono::seconds(10)))
        return true;
    }
    return false;
  }

  // Opens the context menu of the window's first tab: the tab bar lies above the toolbar, over
  // the page's left part.
  void open_tab_menu(const Box& block) const {
    click(block.left - 40 + 250, block.top - 40 - 71, 3);
  }

  // Chooses a menu item by typing the start of its title, as a person can in any open menu,
  // once the menu shows with the keyboard (a busy window manager passes the click on late).
  bool choose_in_menu(const std::string& title_start) const {
    const bool shown = eventually([&] {
      return journey.screen->run("xdotool getwindowfocus -f getwindowname 2>/dev/null") ==
             "orbitnest\n";
    });
    if (!shown)
      return false;
    journey.run("xdotool type --delay 60 '" + title_start + "'");
    journey.run("xdotool key Return");
    return true;
  }

  std::string session_file() const {
    std::ifstream in(journey.home.path() / ".local/share/orbitnest/session.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

};

// Whether the X window is a top-level window the window manager manages: not override-redirect,
// put into a frame of the window manager's.
bool managed(const testing::DesktopJourney& journey, const std::string& window) {
  const std::string attributes = journey.screen->run("xwininfo -all -id " + window);
  const std::string tree = journey.screen->run("xwininfo -tree -id " + window);
  const auto parent_at = tree.find("Parent window id:");
  if (parent_at == std::string::npos)
    return false;
  const std::string parent = tree.substr(parent_at, tree.find('\n', parent_at) - parent_at);
  return attributes.find("Override Redirect State: no") != std::string::npos &&
         parent.find("(the root window)") == std::string::npos;
}

TEST_F(DesktopWindows, ATabMovedToANewWindowGetsAManagedWindowWithTheKeyboardAndShortcuts) {
  journey.server.on("/moved.html", html(block_page("Moved Page", kBlockColour)));
  journey.server.on("/typed-in-new.html", html("<!doctype html><title>Typed In New</title>"));
  if (!start_managed("/moved.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Moved Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());
  const std::vector<std::string> before = journey.browser_windows();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(managed(journey, before[0]));

  open_tab_menu(block);
  ASSERT_TRUE(choose_in_menu("move tab to"));

  std::string moved;
  ASSERT_TRUE(eventually([&] {
    for (const std::string& window : journey.browser_windows()) {
      if (window != before[0] &&
          journey.screen->run("xdotool getwindowname " + window).find("Moved Page") !=
              std::string::npos)
        moved = window;
    }
    return !moved.empty();
  })) << journey.screen->run("xwininfo -root -tree");
  // Framed and titled like the window Ctrl+N makes, not a bare window above everything.
  EXPECT_TRUE(eventually([&] { return managed(journey, moved); }))
      << journey.screen->run("xwininfo -all -id " + moved);
  EXPECT_NE(journey.screen->run("xprop -id " + moved + " WM_NAME").find("Moved Page"),
            std::string::npos);

  // The new window has the keyboard without a click: its omnibar takes an address.
  EXPECT_TRUE(eventually([&] { return journey.keyboard_in("Moved Page"); }))
      << journey.keyboard_holder() << "\n"
      << journey.screen->run("xwininfo -tree -id $(xdotool getwindowfocus -f) 2>&1 | head -4");
  journey.run("xdotool key ctrl+l sleep 0.3 type --delay 20 '" +
              journey.server.url("/typed-in-new.html") + "'");
  journey.run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/typed-in-new.html"); }));
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Typed In New"); }));

  // Its shortcuts work: Ctrl+Shift+W closes it and leaves the first window.
  journey.run("xdotool key ctrl+shift+w");
  EXPECT_TRUE(eventually([&] {
    const auto windows = journey.browser_windows();
    return windows.size() == 1 && windows[0] == before[0];
  })) << journey.screen->run("xwininfo -root -tree");
}

TEST_F(DesktopWindows, TheGroupNameDialogTakesTheKeyboardFromThePageAndThePaletteGetsItAfter) {
  journey.server.on("/group.html", html(block_page("Group Page", kBlockColour)));
  if (!start_managed("/group.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Group Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());
  // The page has the keyboard when the dialog opens.
  ASSERT_TRUE(page_takes_typing(block, "ab"));

  open_tab_menu(block);
  ASSERT_TRUE(choose_in_menu("add to group"));
  journey.run("xdotool sleep 0.5 key Right sleep 0.5 key Down sleep 0.3 key Return");
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Create Tab Group"); }));
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Create Tab Group"); }));
  // The field starts with the site's name, selected: what is typed replaces it.
  journey.run("xdotool sleep 0.5 type --delay 40 'Reading List'");
  journey.run("xdotool sleep 0.3 key Return");
  EXPECT_TRUE(eventually([&] { return !journey.window_titled("Create Tab Group"); }));
  EXPECT_TRUE(eventually([&] {
    return session_file().find("\"name\":\"Reading List\"") != std::string::npos ||
           session_file().find("\"name\": \"Reading List\"") != std::string::npos;
  })) << session_file();
  EXPECT_FALSE(requested_target(journey.server, "/typed?abReading%20List"))
      << "the dialog's typing went to the page";

  // After the dialog the palette takes what is typed: "New Window" runs, not the first row.
  journey.run("xdotool sleep 0.5 key ctrl+k");
  journey.run("xdotool sleep 0.8 type --delay 40 'new window'");
  journey.run("xdotool sleep 0.5 key Return");
  EXPECT_TRUE(eventually([&] { return journey.browser_windows().size() == 2; }))
      << journey.screen->run("xwininfo -root -tree");
}

TEST_F(DesktopWindows, APageFieldGetsTheKeyboardBackAfterItsPromptIsAnswered) {
  journey.server.on(
      "/prompt.html",
      html(fmt::format(
          "<!doctype html><title>Prompt Page</title><style>body{{margin:0;background:#fff}}"
          "#b{{position:absolute;left:40px;top:40px;width:200px;height:120px;background:#{:06X}}}"
          "input{{position:absolute;left:40px;top:200px}}</style><div id=b></div>"
          "<input id=i oninput=\"report('/typed?' + encodeURIComponent(this.value))\" "
          "onkeyup=\"if (event.key == 'Enter') setTimeout(() => "
          "report('/answer?' + encodeURIComponent(prompt('Your name?', ''))), 200)\">"
          "<script>{}</script>",
          kBlockColour, testing::kInOrderReports)));
  if (!start_managed("/prompt.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Prompt Page"); },
                         testing::kFirstPageShown));
  const Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(page_takes_typing(block, "ab"));

  // The page asks once Return is done with: a question that opens while the engine still
  // handles the key's press can be answered by that press in the engine's own dialog.
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Prompt - "); }));
  journey.run("xdotool sleep 0.5 type --delay 40 'Ada'");
  journey.run("xdotool sleep 0.3 key Return");
  EXPECT_TRUE(eventually([&] { return requested_target(journey.server, "/answer?Ada"); }))
      << requested_targets(journey.server) << "the keyboard is on: " << journey.keyboard_holder();

  // Without a click, the page's field has the keyboard again once the question's window is gone.
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Prompt Page"); }));
  journey.run("xdotool sleep 0.5 type --delay 40 'cd'");
  EXPECT_TRUE(eventually([&] { return requested_target(journey.server, "/typed?abcd"); }));
}

TEST_F(DesktopWindows, TheOmnibarGetsTheKeyboardBackAfterAPromptInterruptsTyping) {
  // The page asks its question when the test says so, while an address is half typed.
  std::atomic<bool> ask{false};
  journey.server.on_request("/go", [&](const testing::RecordedRequest&) {
    ScriptedResponse response;
    response.body = ask ? "yes" : "no";
    return response;
  });
  journey.server.on(
      "/asking.html",
      html(fmt::format(
          "<!doctype html><title>Asking Page</title><style>body{{margin:0;background:#fff}}"
          "#b{{position:absolute;left:40px;top:40px;width:200px;height:120px;background:#{:06X}}}"
          "</style><div id=b></div><script>let busy = false; setInterval(async () => {{"
          "if (busy) return; busy = true; const r = await fetch('/go');"
          "if (await r.text() != 'yes') {{ busy = false; return; }}"
          "fetch('/answer?' + encodeURIComponent(prompt('Your name?', '')));"
          "}}, 300)</script>",
          kBlockColour)));
  journey.server.on("/after-dialog.html", html("<!doctype html><title>After Dialog</title>"));
  if (!start_managed("/asking.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Asking Page"); },
                         testing::kFirstPageShown));
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());

  journey.run("xdotool key ctrl+l sleep 0.3 type --delay 20 '" + journey.server.url("/after") +
              "'");
  ask = true;
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Prompt - "); }));
  journey.run("xdotool sleep 0.5 type --delay 40 'Ada'");
  journey.run("xdotool sleep 0.3 key Return");
  EXPECT_TRUE(eventually([&] { return requested_target(journey.server, "/answer?Ada"); }))
      << requested_targets(journey.server) << "the keyboard is on: " << journey.keyboard_holder();

  // Once the question has gone and its window has given the keyboard back, the omnibar has it
  // again without a click.
  ASSERT_TRUE(eventually([&] { return !journey.window_titled("Prompt - "); }));
  const std::string browser_window = journey.browser_windows().front();
  EXPECT_TRUE(eventually([&] {
    const std::string focused = journey.screen->run("xdotool getwindowfocus");
    return !focused.empty() && std::stoul(focused) == std::stoul(browser_window);
  })) << "the browser's window did not get the keyboard back";
  journey.run("xdotool sleep 0.5 key ctrl+a sleep 0.3 type --delay 20 '" +
              journey.server.url("/after-dialog.html") + "'");
  journey.run("xdotool sleep 0.3 key Return");
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/after-dialog.html"); }));
}

// A quit from outside (the session ending, a kill's SIGTERM) is not held up by a question the
// page asked: the question goes unanswered and the program quits (the fixture checks its status).
TEST_F(DesktopWindows, AQuitSignalEndsTheProgramWhileAPageAsksAQuestion) {
  journey.server.on("/asks.html",
                    html("<!doctype html><title>Asking Page</title><script>"
                         "setTimeout(() => fetch('/answer?' + confirm('Stay?')), 500)</script>"));
  if (!start_managed("/asks.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Confirm - "); }, testing::kFirstPageShown));
}

}  // namespace
}  // namespace orbitnest
