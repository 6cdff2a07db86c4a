// The omnibar on a desktop with a window manager, driven by real X input: an address half typed
// when the page asks a question is still there, with the caret where it was, once the question
// is answered and the page has changed meanwhile, so typing simply goes on.

#include <atomic>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"

namespace orbitnest {
namespace {

using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested;
using testing::requested_target;
using testing::ScriptedResponse;

class DesktopOmnibar : public testing::DesktopJourneys {
 protected:
  // The program on a managed screen, showing `path`; false (the test skipped) without openbox.
  bool start_managed(const std::string& path) {
    std::string why;
    if (!journey.start_window_manager(why)) {
      skip_reason = why;
      return false;
    }
    journey.run_program(path);
    return true;
  }
  // Types `address` into the omnibar and reads it back through the clipboard: a person types
  // again when the first keys went elsewhere (the page's window can take the keyboard while it
  // settles). True once the omnibar holds the address.
  bool omnibar_takes(const std::string& address) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      journey.run("xdotool key ctrl+l sleep 0.3 type --delay 20 '" + address + "'");
      journey.run("xdotool sleep 0.2 key ctrl+a sleep 0.1 key ctrl+c");
      if (eventually([&] { return journey.clipboard() == address; }, std::chrono::seconds(5)))
        return true;
    }
    return false;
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
  std::string skip_reason;
};

TEST_F(DesktopOmnibar, AnAddressHalfTypedWhenThePageAsksIsStillThereAfterTheAnswer) {
  // The page asks its question when the test says so, while the address is half typed.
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
          "const name = prompt('Your name?', ''); document.title = 'Hello ' + name;"
          "fetch('/answer?' + encodeURIComponent(name));"
          "}}, 300)</script>",
          kBlockColour)));
  journey.server.on("/afterdialog.html", html("<!doctype html><title>After Dialog</title>"));
  if (!start_managed("/asking.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Asking Page"); }));
  ASSERT_FALSE(journey.block(kBlockColour, 190, 110).empty());

  // The caret is left inside the address, before its last five characters, when the page asks.
  const std::string address = journey.server.url("/after.html");
  ASSERT_TRUE(omnibar_takes(address)) << "the omnibar holds: " << journey.clipboard();
  journey.run("xdotool sleep 0.2 key --delay 40 End Left Left Left Left Left");
  ask = true;
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Prompt - "); }));
  journey.run("xdotool sleep 0.5 type --delay 40 'Ada'");
  journey.run("xdotool sleep 0.3 key Return");
  ASSERT_TRUE(eventually([&] { return requested_target(journey.server, "/answer?Ada"); }));
  // The page changes as it gets its answer, and the window shows it.
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Hello Ada"); }));
  ASSERT_TRUE(eventually([&] { return !journey.window_titled("Prompt - "); }));
  const std::string browser_window = journey.browser_windows().front();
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
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/afterdialog.html"); }))
      << "pages asked for: " << pages_asked_for();
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("After Dialog"); }));
}

}  // namespace
}  // namespace orbitnest
