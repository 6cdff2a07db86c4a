// A site's question for a permission on a desktop with a window manager and real X input is
// answered only on purpose: a question that comes while the person types into the page leaves the
// keys to the page's field, Return never grants, keys typed before the question was seen answer
// nothing, and Escape refuses without storing anything.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;
using testing::requested;

constexpr const char* kQuestion = "wants to use: Clipboard";

// A field of the block colour that asks for the clipboard at every key typed into it (Return
// aside, which it reports), and a block of the other colour that asks when clicked. It reports
// what the field holds (/typed?), what it read (/read?) and a refusal (/refused?); what the field
// holds and its Return reach the server in the order the page made them.
std::string asking_page() {
  return fmt::format(
      "<!doctype html><title>Typing Page</title><style>html,body{{margin:0;height:100%;"
      "background:#fff}}#f{{position:absolute;left:40px;top:40px;width:320px;height:60px;"
      "border:0;font-size:20px;background:#{:06X}}}#b{{position:absolute;left:40px;top:220px;"
      "width:200px;height:80px;background:#{:06X}}}</style><input id=f><div id=b></div><script>{}"
      "let asking = false;"
      "function ask() {{ if (asking) return; asking = true;"
      " navigator.clipboard.readText().then(t => fetch('/read?' + encodeURIComponent(t)),"
      " e => fetch('/refused?' + e.name)).finally(() => asking = false); }}"
      "f.addEventListener('keydown', e => {{ if (e.key === 'Enter')"
      " report('/enter?' + encodeURIComponent(f.value)); else ask(); }});"
      "f.addEventListener('input', () => report('/typed?' + encodeURIComponent(f.value)));"
      "b.addEventListener('click', ask);</script>",
      kBlockColour, kOtherColour, testing::kInOrderReports);
}

class DesktopPermissionKeys : public testing::DesktopJourneys {
 protected:
  // The question's X window, once it shows.
  std::string question_window() const {
    const std::string found = journey.search(fmt::format("--onlyvisible --name '{}'", kQuestion));
    return found.substr(0, found.find('\n'));
  }
  // A click on the question away from its buttons (beside its symbol).
  void click_question() const {
    journey.run(fmt::format("xdotool mousemove --window {} --sync 40 40 click 1", question_window()));
  }
  // The site permissions the browser stored, read once it has quit.
  json::Value stored_site_permissions() const {
    // The settings are written once something is to be kept.
    const auto path = journey.home / ".local/share/orbitnest/config.json";
    if (!std::filesystem::exists(path))
      return json::Value::object();
    const auto config = json::parse_strict(testing::read_file(path));
    if (!config || !config->contains("site_permissions"))
      return json::Value::object();
    return (*config)["site_permissions"];
  }
};

TEST_F(DesktopPermissionKeys, AQuestionIsAnsweredByNoKeyMeantForSomethingElse) {
  journey.server.on("/typing.html", html(asking_page()));
  if (!start_managed("/typing.html"))
    GTEST_SKIP() << skip_reason;
  // xclip serves the selection from a process of its own, whose output nobody waits for.
  journey.run("sh -c 'printf \"clipboard secret\" | xclip -selection clipboard -i' >/dev/null 2>&1");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Typing Page"); },
                         testing::kFirstPageShown));
  const Box field = journey.block(kBlockColour, 250, 50);
  const Box button = journey.block(kOtherColour, 150, 60);
  ASSERT_FALSE(field.empty());
  ASSERT_FALSE(button.empty());

  // The person types into the page's field; the page asks at the first key. The typing goes on,
  // a word at a time, until a little after the question shows, however late a busy machine brings
  // it: then Return. Everything typed goes on in the field, Return included, and the question, in
  // sight, has not the keyboard.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", field.left + 20, field.top + 20));
  enum class Asked { not_yet, yes, never };
  std::atomic<Asked> asked{Asked::not_yet};
  std::string typed;
  std::thread typing([&] {
    journey.run("xdotool sleep 0.3");
    for (int words_after = 0; words_after < 2 && asked != Asked::never;) {
      journey.run("xdotool type --delay 120 'hello '");
      typed += "hello%20";
      words_after += asked == Asked::yes ? 1 : 0;
    }
    journey.run("xdotool key Return");
  });
  asked = eventually([&] { return journey.window_titled(kQuestion); }) ? Asked::yes : Asked::never;
  typing.join();
  ASSERT_EQ(asked, Asked::yes) << "the browser never asked; requests: " << testing::requested_targets(journey.server);
  EXPECT_TRUE(eventually([&] { return testing::requested_target(journey.server, "/enter?" + typed); }))
      << "the field got: " << testing::last_typed(journey.server);
  EXPECT_EQ(testing::last_typed(journey.server), typed);
  EXPECT_FALSE(journey.keyboard_in(kQuestion));
  EXPECT_TRUE(journey.window_titled(kQuestion)) << "the typing answered the question";

  // Clicked, the question takes the keyboard; Escape refuses and the page hears so.
  std::this_thread::sleep_for(1s);
  click_question();
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in(kQuestion); })) << journey.keyboard_holder();
  journey.run("xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/refused"); }))
      << testing::requested_targets(journey.server);
  ASSERT_TRUE(eventually([&] { return !journey.window_titled(kQuestion); }));

  // Asked by a click once the typing has paused, the question takes the keyboard; Return at
  // once, then the keys of a new tab and an address with Return, answer nothing.
  std::this_thread::sleep_for(2s);
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", button.left + 20, button.top + 20));
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in(kQuestion); })) << journey.keyboard_holder();
  journey.run("xdotool key Return key ctrl+t sleep 0.3 type --delay 30 'example.test'");
  journey.run("xdotool sleep 0.7 key Return sleep 0.3 key Return");
  std::this_thread::sleep_for(testing::scaled(2s));
  EXPECT_TRUE(journey.window_titled(kQuestion)) << "a stray key answered the question";
  EXPECT_FALSE(requested(journey.server, "/read")) << testing::requested_targets(journey.server);
  journey.run("xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return testing::times_requested(journey.server, "/refused") == 2; }))
      << testing::requested_targets(journey.server);
  EXPECT_FALSE(requested(journey.server, "/read")) << testing::requested_targets(journey.server);

  journey.quit();
  ASSERT_EQ(journey.program->wait_for_exit(60s), 0);
  journey.program.reset();
  EXPECT_FALSE(stored_site_permissions().contains("127.0.0.1")) << stored_site_permissions().dump();
}

}  // namespace
}  // namespace orbitnest
