// The omnibar on a desktop with a window manager, driven by real X input: an address half typed
// when a question comes (a page's prompt, the browser's own question for a page) is still there,
// with the caret where it was, once the question is answered and the page has changed
// meanwhile, so typing simply goes on.

#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"
#include "tests/support/question_buttons.h"

namespace orbitnest {
namespace {

using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested_target;
using testing::ScriptedResponse;

class DesktopOmnibar : public testing::DesktopJourneys {
 protected:
  // Clicks into the omnibar (above the page whose block is `block`), types `address` and reads
  // it back through the clipboard. True once the omnibar holds it.
  bool omnibar_takes(const testing::Box& block, const std::string& address) const {
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left - 40 + 300,
                            block.top - 40 - 27));
    journey.run("xdotool sleep 0.3 key ctrl+a sleep 0.2 type --delay 20 '" + address + "'");
    journey.run("xdotool sleep 0.2 key ctrl+a sleep 0.1 key ctrl+c");
    return eventually([&] { return journey.clipboard() == address; });
  }
  // What the program loaded, for a failure to show where the typed address went.
  std::string pages_asked_for() const {
    std::string pages;
    for (const auto& request : journey.server.requests()) {
      if (request.target != "/go")
        pages += request.target + " ";
    }
    return pages;
  }
};

TEST_F(DesktopOmnibar, AnAddressHalfTypedWhenAQuestionComesIsStillThereAfterTheAnswer) {
  // The page asks when the test says so, while an address is half typed: its own prompt, or
  // for a permission, which the browser asks about. Either way the page then changes its title.
  const struct {
    const char* kind;
    const char* question_window;
    const char* typed_answer;  // then Return; none: the question's "Allow Once" is clicked
    const char* answered_title;
  } questions[] = {
      {"prompt", "Prompt - ", "Ada", "Answered Ada"},
      {"notify", "wants to use", nullptr, "Answered granted"},
  };
  std::atomic<int> asking{-1};
  journey.server.on_request("/go", [&](const testing::RecordedRequest&) {
    ScriptedResponse response;
    response.body = asking >= 0 ? questions[asking].kind : "no";
    return response;
  });
  journey.server.on(
      "/asking.html",
      html(fmt::format(
          "<!doctype html><title>Asking Page</title><style>body{{margin:0;background:#fff}}"
          "#b{{position:absolute;left:40px;top:40px;width:200px;height:120px;background:#{:06X}}}"
          "</style><div id=b></div><script>let busy = false; setInterval(async () => {{"
          "if (busy) return; busy = true; const kind = await (await fetch('/go')).text();"
          "let answer;"
          "if (kind == 'prompt') answer = prompt('Your name?', '');"
          "else if (kind == 'notify') answer = await Notification.requestPermission();"
          "else {{ busy = false; return; }}"
          "document.title = 'Answered ' + answer; fetch('/answer?' + kind);"
          "}}, 300)</script>",
          kBlockColour)));
  journey.server.on("/afterdialog.html", html("<!doctype html><title>After Dialog</title>"));
  if (!start_managed("/asking.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Asking Page"); },
                         testing::kFirstPageShown));
  const testing::Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());
  const std::string browser_window = journey.browser_windows().front();

  for (int i = 0; i < static_cast<int>(std::size(questions)); ++i) {
    const auto& question = questions[i];
    SCOPED_TRACE(question.kind);
    if (i > 0) {
      ASSERT_TRUE(omnibar_takes(block, journey.server.url("/asking.html")));
      journey.run("xdotool sleep 0.2 key Return");
      ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Asking Page"); }));
    }

    // The caret is left inside the address, before its last five characters, when it asks.
    ASSERT_TRUE(omnibar_takes(block, journey.server.url("/after.html")))
        << "the omnibar holds: " << journey.clipboard() << "; the keyboard is on: "
        << journey.keyboard_holder();
    journey.run("xdotool sleep 0.2 key --delay 40 End Left Left Left Left Left");
    asking = i;
    if (question.typed_answer != nullptr) {
      ASSERT_TRUE(eventually([&] { return journey.keyboard_in(question.question_window); }));
      journey.run(std::string("xdotool sleep 0.5 type --delay 40 '") + question.typed_answer + "'");
      journey.run("xdotool sleep 0.3 key Return");
    } else {
      // A site's question is answered on purpose only: by a click once it has been seen.
      ASSERT_TRUE(eventually([&] { return journey.window_titled(question.question_window); }));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      testing::click_question_button(journey, question.question_window,
                                     {"Allow Always", "Allow Once", "Block"}, 1);
    }
    ASSERT_TRUE(eventually(
        [&] { return requested_target(journey.server, std::string("/answer?") + question.kind); }));
    asking = -1;
    // The page changes as it gets its answer, and the window shows it.
    ASSERT_TRUE(eventually([&] { return journey.browser_window_titled(question.answered_title); }));
    ASSERT_TRUE(eventually([&] { return !journey.window_titled(question.question_window); }));
    ASSERT_TRUE(eventually([&] {
      const std::string focused = journey.screen->run("xdotool getwindowfocus");
      return !focused.empty() && std::stoul(focused) == std::stoul(browser_window);
    })) << "the browser's window did not get the keyboard back";

    // Typing goes on at the caret, and Return loads the whole address.
    journey.run("xdotool sleep 0.5 type --delay 40 'dialog'");
    const std::string whole = journey.server.url("/afterdialog.html");
    journey.run("xdotool sleep 0.2 key ctrl+a sleep 0.1 key ctrl+c");
    EXPECT_TRUE(eventually([&] { return journey.clipboard() == whole; }, std::chrono::seconds(10)))
        << "the omnibar holds: " << journey.clipboard();
    journey.run("xdotool sleep 0.3 key Return");
    EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("After Dialog"); }))
        << "pages asked for: " << pages_asked_for();
  }
}

}  // namespace
}  // namespace orbitnest
