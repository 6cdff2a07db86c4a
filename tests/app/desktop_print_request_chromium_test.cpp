// A page that asks for the print dialog by itself (`print()` from a timer, on a page reached with
// no input), on the desktop under a window manager with a printer of the test's own: Escape
// closes the dialog however soon it is pressed, and however late the engine hands the dialog
// over to the browser, the page's script goes on after its `print()`,
// the engine keeps nothing of the dialog, Return typed as the dialog comes (or long after, the
// person having chosen nothing in it) prints nothing, keys typed straight into the page's own
// window as the dialog comes over it do not reach it, and a tab behind that prints takes none of
// the keys typed into the tab in front, its dialog waiting for its tab to come to front.

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/cdp/session.h"
#include "platform/http/http.h"
#include "platform/json/json.h"
#include "tests/support/cups_printer.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested;

// A page that asks for the dialog a moment after it has loaded, and says when its `print()` has
// returned.
std::string printing_page() {
  return testing::block_page("Printing Page", kBlockColour) +
         "<p style='position:absolute;left:40px;top:260px'>Lunar orbit report for the printer</p>"
         "<script>addEventListener('load', () => setTimeout(() => {"
         "  print(); fetch('/after-print');"
         "}, 1500));</script>";
}

// The same with the page's field focused: what is typed goes straight into the page's own window.
// Its timer asks once the person's typing has reached the field, however long a loaded machine
// takes to start it.
std::string typing_page() {
  return testing::block_page("Printing Page", kBlockColour) +
         "<script>const field = document.getElementById('i'); field.focus(); let asked = false;"
         "field.addEventListener('input', () => {"
         "  if (asked || field.value.length < 2) return;"
         "  asked = true; setTimeout(() => { print(); fetch('/after-print'); }, 300);"
         "});</script>";
}

// Run in the dialog's page: from then on, every key that reaches it is noted with its time on
// the page's own clock (0 when its document began).
constexpr const char* kNoteKeysInDialog = R"JS((() => {
  window.__keys_seen = [];
  addEventListener('keydown', (e) => __keys_seen.push({key: e.key, at: Math.round(performance.now())}),
                   true);
  return Math.round(performance.now());
})())JS";

class DesktopPrintRequests : public testing::DesktopJourneys {
 protected:
  // The program showing the printing page, printing to the test's own printer; false (with
  // the reason in `skip_reason`) when there is no printer or no window manager.
  bool start_printing(const std::string& path = "/printing.html") {
    auto started = testing::CupsPdfPrinter::start(skip_reason);
    if (!started)
      return false;
    printer.emplace(std::move(*started));
    if (!journey.start_window_manager(skip_reason))
      return false;
    journey.server.on("/printing.html", html(printing_page()));
    journey.server.on("/quiet.html", html(testing::block_page("Quiet Page", kBlockColour)));
    journey.server.on("/typing.html", html(typing_page()));
    journey.run_program(path, {{"CUPS_SERVER", printer->server()}});
    return true;
  }

  // The engine's targets of the print dialog: its page and whatever it made.
  std::string print_targets() const { return testing::print_dialog_targets(journey.devtools_port); }

  bool print_dialog_shown() const {
    const std::string targets = print_targets();
    return !targets.empty() && !targets.starts_with("the targets could not");
  }

  // The DevTools address of the dialog's page; empty while there is none.
  std::string print_dialog_address() const {
    auto targets = testing::engine_targets(journey.devtools_port);
    if (!targets)
      return {};
    for (const json::Value& target : *targets) {
      if (target.value("type", std::string()) == "page" &&
          target.value("url", std::string()).starts_with("chrome://print/"))
        return target.value("webSocketDebuggerUrl", std::string());
    }
    return {};
  }

  // A session of the engine's as a whole, the way the agent and the developer tools reach it.
  Result<cdp::CdpSession> engine_session() const {
    auto reply = http::get(fmt::format("http://127.0.0.1:{}/json/version", journey.devtools_port));
    if (!reply || !reply->is_success())
      return Error("the engine's address could not be read");
    auto parsed = json::parse_strict(reply->body);
    if (!parsed)
      return Error("the engine's address could not be read: " + reply->body);
    return cdp::CdpSession::connect(parsed->value("webSocketDebuggerUrl", std::string()));
  }

  // Another client of the DevTools port (the agent, the developer tools) attached to every page
  // the engine makes from now on, before the browser sees it; empty when it could not attach.
  std::optional<cdp::CdpSession> attach_another_client() const {
    auto watcher = engine_session();
    if (!watcher)
      return std::nullopt;
    auto attaching = watcher->call("Target.setAutoAttach", {{"autoAttach", true},
                                                            {"waitForDebuggerOnStart", false},
                                                            {"flatten", true}});
    if (!attaching)
      return std::nullopt;
    return std::move(*watcher);
  }

  // Goes to a page that asks for the dialog, through the omnibar.
  void go_to_printing_page() {
    journey.server.on("/printing-now.html", html(printing_page()));
    journey.run("xdotool key ctrl+l");
    journey.run("xdotool type --delay 20 'http://127.0.0.1:" +
                std::to_string(journey.server.port()) + "/printing-now.html'");
    journey.run("xdotool key Return");
  }

  // The dialog shows its preview, a document of its own.
  bool preview_shown() const { return print_targets().find(".pdf") != std::string::npos; }

  // Escape closes the dialog a page's print() opened: print() returns, no print target is left
  // behind and nothing was printed.
  void expect_escape_closes_the_pages_dialog() {
    journey.run("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return requested(journey.server, "/after-print"); }))
        << "the page's print() has not returned; the keyboard is on: " << journey.keyboard_holder();
    EXPECT_TRUE(eventually([&] { return print_targets().empty(); }))
        << "left behind:\n" << print_targets();
    EXPECT_TRUE(printer->printed().empty()) << "printed:\n" << printer->log();
  }

  std::optional<testing::CupsPdfPrinter> printer;
};

TEST_F(DesktopPrintRequests, EscapeAsTheDialogComesClosesItAndThePagesPrintReturns) {
  if (!start_printing())
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }, testing::kFirstPageShown))
      << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  // At once, while its preview is still on its way.
  expect_escape_closes_the_pages_dialog();
}

TEST_F(DesktopPrintRequests, ReturnTypedAsTheDialogComesPrintsNothing) {
  if (!start_printing())
    GTEST_SKIP() << skip_reason;
  // A person typing Return in the page as the dialog comes over it, until just after.
  ASSERT_TRUE(eventually(
      [&] {
        journey.run("xdotool key Return");
        return print_dialog_shown();
      },
      testing::kFirstPageShown))
      << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  for (int i = 0; i < 3; ++i)
    journey.run("xdotool key Return");
  // Whatever the keys held for the dialog did has been done once its preview has come.
  ASSERT_TRUE(eventually([&] { return preview_shown() || !print_dialog_shown(); }, 60s));
  std::this_thread::sleep_for(testing::scaled(3s));
  EXPECT_TRUE(printer->printed().empty()) << "printed:\n" << printer->log();
  EXPECT_TRUE(print_dialog_shown()) << "the dialog went";
  // Long after it came, a stray Return still prints nothing: the person chose nothing in it.
  journey.run("xdotool key Return");
  std::this_thread::sleep_for(testing::scaled(3s));
  EXPECT_TRUE(printer->printed().empty()) << "printed:\n" << printer->log();
  EXPECT_TRUE(print_dialog_shown()) << "the dialog went";
  // The dialog is still there for the person to use: Escape closes it, and still nothing printed.
  expect_escape_closes_the_pages_dialog();
}

TEST_F(DesktopPrintRequests, ReturnTypedRightAfterCtrlPPrintsNothing) {
  if (!start_printing("/quiet.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.keyboard_in("Quiet Page"); }, testing::kFirstPageShown));
  // Return typed before the dialog could be seen: it was meant for the page.
  journey.run("xdotool key --delay 40 ctrl+p Return Return");
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }, 60s))
      << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  ASSERT_TRUE(eventually([&] { return preview_shown() || !print_dialog_shown(); }, 60s));
  std::this_thread::sleep_for(testing::scaled(3s));
  EXPECT_TRUE(printer->printed().empty()) << "printed:\n" << printer->log();
  EXPECT_TRUE(print_dialog_shown()) << "the dialog went";
  journey.run("xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return print_targets().empty(); }))
      << "left behind:\n" << print_targets();
  EXPECT_TRUE(printer->printed().empty()) << "printed:\n" << printer->log();
}

// The page has the keyboard in its own window when its timer asks for the dialog, and the person
// goes on typing (letters and Tab, harmless in the dialog): keys of its first moments reach
// nothing in it (Return as it focuses its Print button would print), and afterwards it takes them.
TEST_F(DesktopPrintRequests, KeysTypedIntoThePageAsTheDialogComesDoNotReachIt) {
  if (!start_printing("/typing.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.keyboard_in("Printing Page"); }, testing::kFirstPageShown));
  std::atomic<bool> typing{true};
  std::thread person([&] {
    while (typing)
      journey.run("xdotool key --delay 50 x x Tab");
  });
  std::string address;
  const bool shown = eventually([&] { return !(address = print_dialog_address()).empty(); }, 60s);
  std::optional<cdp::CdpSession> dialog;
  std::string noted_from, failure;
  if (shown) {
    auto session = cdp::CdpSession::connect(address);
    auto noting = session ? session->call("Runtime.evaluate", {{"expression", kNoteKeysInDialog}})
                          : Result<json::Value>(session.error());
    if (noting) {
      noted_from = std::to_string((*noting)["result"].value("value", 0));
      dialog.emplace(std::move(*session));
    } else {
      failure = noting.error().to_string();
    }
  }
  // Typing goes on until the dialog takes keys.
  std::string seen;
  const bool taken = dialog && eventually([&] {
    auto keys = dialog->call("Runtime.evaluate",
                             {{"expression", "JSON.stringify(__keys_seen)"}, {"returnByValue", true}});
    seen = keys ? (*keys)["result"].value("value", std::string()) : keys.error().to_string();
    return keys && seen != "[]";
  });
  typing = false;
  person.join();
  ASSERT_TRUE(shown) << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  ASSERT_TRUE(dialog) << failure;
  EXPECT_FALSE(testing::last_typed(journey.server).empty()) << "the page took no keys before the dialog";
  ASSERT_TRUE(taken) << "the dialog never took the keys typed, noted from " << noted_from << ": "
                     << seen << "; the keyboard is on: " << journey.keyboard_holder();
  auto keys = json::parse_strict(seen);
  ASSERT_TRUE(keys && keys->is_array()) << seen;
  for (const json::Value& key : *keys)
    EXPECT_GE(key.value("at", 0), 500) << "a key reached the dialog in its first moments (noted from "
                                       << noted_from << " ms): " << seen;
  expect_escape_closes_the_pages_dialog();
}

// Another client of the DevTools port (the agent, the developer tools) is attached to every page
// the engine makes, the dialog too, before the browser sees it: Escape still closes it.
TEST_F(DesktopPrintRequests, EscapeClosesTheDialogWhileAnotherClientIsAttachedToIt) {
  if (!start_printing("/quiet.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.keyboard_in("Quiet Page"); }, testing::kFirstPageShown));
  const auto watcher = attach_another_client();
  ASSERT_TRUE(watcher) << "no other client could attach";
  go_to_printing_page();
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }, 60s))
      << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  expect_escape_closes_the_pages_dialog();
}

// A loaded machine may keep the engine from answering for seconds just as its dialog comes (here
// its browser process is stopped a while): Escape typed meanwhile, as the browser still waits for
// the engine to hand the dialog over, is the dialog's all the same and closes it.
TEST_F(DesktopPrintRequests, EscapeClosesTheDialogWhenTheEngineHandsItOverLate) {
  if (!start_printing("/quiet.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.keyboard_in("Quiet Page"); }, testing::kFirstPageShown));
  // The dialog is attached to already: the browser waits a moment for its own report of it
  // before attaching to it itself.
  const auto watcher = attach_another_client();
  ASSERT_TRUE(watcher) << "no other client could attach";
  const pid_t engine = journey.engine_browser_process();
  ASSERT_GT(engine, 0) << "the engine's browser process was not found";
  go_to_printing_page();
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }, 60s))
      << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  {
    struct Stopped {
      pid_t process;
      ~Stopped() { kill(process, SIGCONT); }
    } stopped{engine};
    ASSERT_EQ(kill(engine, SIGSTOP), 0);
    journey.run("xdotool key Escape");
    std::this_thread::sleep_for(3s);
  }
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/after-print"); }))
      << "the page's print() has not returned; the keyboard is on: " << journey.keyboard_holder();
  EXPECT_TRUE(eventually([&] { return print_targets().empty(); }))
      << "left behind:\n" << print_targets();
  EXPECT_TRUE(printer->printed().empty()) << "printed:\n" << printer->log();
}

// A tab behind prints from a timer while the person types into the tab in front: every key
// typed goes into the front tab's field, nothing of the dialog comes over the front tab, and
// nothing prints; brought to front, the tab shows its dialog, which a Return typed as it comes
// into sight does not print from, and Escape closes it.
TEST_F(DesktopPrintRequests, KeysTypedIntoTheFrontTabAllReachItWhileATabBehindPrints) {
  std::atomic<bool> print_now{false};
  journey.server.on_request("/print-now", [&print_now](const testing::RecordedRequest&) {
    testing::ScriptedResponse response;
    response.body = print_now ? "yes" : "no";
    return response;
  });
  journey.server.on(
      "/behind.html",
      html(testing::block_page("Behind Page", kBlockColour) +
           "<script>let asked = false; setInterval(async () => { if (asked) return;"
           " if (await (await fetch('/print-now')).text() !== 'yes') return;"
           " asked = true; print(); fetch('/after-print'); }, 200);</script>"));
  journey.server.on("/front.html",
                    html(testing::block_page("Front Page", kBlockColour) +
                         "<script>document.getElementById('i').focus();</script>"));
  if (!start_printing("/quiet.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(
      eventually([&] { return journey.keyboard_in("Quiet Page"); }, testing::kFirstPageShown));
  journey.run("xdotool key ctrl+l");
  journey.run("xdotool sleep 0.3 type --delay 20 '" + journey.server.url("/behind.html") + "'");
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Behind Page"); }));
  journey.run("xdotool key ctrl+t");
  journey.run("xdotool sleep 0.5 type --delay 20 '" + journey.server.url("/front.html") + "'");
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Front Page"); }));
  // The person clicks into the front page's field and types there (again, when the first click
  // came before the page was ready for it).
  const testing::Box block = journey.block(kBlockColour, 150, 90);
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(eventually([&] {
    journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20,
                            block.top + 170));
    journey.run("xdotool sleep 0.3 key ctrl+a type --delay 40 abc");
    return eventually([&] { return testing::last_typed(journey.server) == "abc"; }, 10s);
  })) << "the front page's field took: " << testing::last_typed(journey.server)
      << "; the keyboard is on: " << journey.keyboard_holder();

  // The tab behind asks for the dialog while the person types on, Return among the keys.
  print_now = true;
  std::string typed = "abc";
  const std::string word = "lunar";
  const auto typing_until = std::chrono::steady_clock::now() + testing::scaled(60s);
  bool dialog_seen = false;
  int rounds_after_dialog = 0;
  while (rounds_after_dialog < 4 && std::chrono::steady_clock::now() < typing_until) {
    journey.run("xdotool type --delay 30 " + word);
    journey.run("xdotool key Return");
    typed += word;
    dialog_seen = dialog_seen || print_dialog_shown();
    if (dialog_seen)
      ++rounds_after_dialog;
  }
  ASSERT_TRUE(dialog_seen) << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  EXPECT_TRUE(eventually([&] { return testing::last_typed(journey.server) == typed; }))
      << "typed " << typed << ", the front page's field took "
      << testing::last_typed(journey.server);
  EXPECT_TRUE(journey.browser_window_titled("Front Page"));
  EXPECT_TRUE(printer->printed().empty()) << "printed:\n" << printer->log();
  EXPECT_FALSE(requested(journey.server, "/after-print")) << "the dialog behind was answered";

  // Brought to front, the tab shows its dialog; Return typed as it comes prints nothing.
  journey.run("xdotool key ctrl+1 key --delay 100 Return Return");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Behind Page"); }));
  std::this_thread::sleep_for(testing::scaled(3s));
  EXPECT_TRUE(printer->printed().empty()) << "printed:\n" << printer->log();
  EXPECT_TRUE(print_dialog_shown()) << "the dialog went";
  expect_escape_closes_the_pages_dialog();
}

}  // namespace
}  // namespace orbitnest
