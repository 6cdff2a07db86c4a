// What the browser hands to the desktop and takes from it, as a person meets it with the engine's
// page windows under a window manager: Ctrl+P shows the engine's print dialog over the page with
// the keyboard in it, a page prints to a CUPS printer (a PDF printer of the test's own) and
// Escape gives the keyboard back to the page; a second start of the program (an address as a
// switch or as the desktop passes it) opens its address in the running browser, whose window
// comes forward, and ends; "Set as Default Browser" makes the desktop's openers of links
// (xdg-open, gio) bring links to the running browser.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "platform/json/json.h"
#include "tests/support/cups_printer.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/loopback_port.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested_target;
using testing::times_requested;

class DesktopHandoffs : public testing::DesktopJourneys {
 protected:
  // The addresses of the engine's pages now, as its DevTools port lists them.
  std::vector<std::string> engine_pages() const {
    std::vector<std::string> pages;
    const auto targets = testing::engine_targets(port);
    for (const json::Value& target : targets ? *targets : std::vector<json::Value>{}) {
      if (target.value("type", std::string()) == "page")
        pages.push_back(target.value("url", std::string()));
    }
    return pages;
  }

  // The user's folders of the journey's program, for the commands that stand for the desktop.
  std::string user_folders() const {
    const std::string home = journey.home.path().string();
    return fmt::format("env -u BROWSER -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME='{0}' "
                       "XDG_DATA_HOME='{0}/.local/share' XDG_CONFIG_HOME='{0}/.config'",
                       home);
  }

  // Runs a command as the desktop would, with the program's user folders: its exit status, or
  // 124 when it did not end within a minute.
  int run_as_desktop(const std::string& command) const {
    const std::string status = journey.screen->run(fmt::format(
        "timeout {} {} {} >/dev/null 2>&1; echo $?",
        testing::scaled(std::chrono::seconds(60)).count() / 1000, user_folders(), command));
    return std::atoi(status.c_str());
  }

  // The program started again with `arguments`.
  int start_again(const std::string& arguments) const {
    return run_as_desktop(fmt::format("'{}' {}", ORBITNEST_BROWSER_PROGRAM, arguments));
  }

  // The program showing `path`, its settings in the journey's home.
  bool start_program(const std::string& path) {
    std::string why;
    if (!journey.start_window_manager(why)) {
      skip_reason = why;
      return false;
    }
    port = testing::free_loopback_port();
    journey.run_program(path, {{"ORBITNEST_CDP_PORT", std::to_string(port)},
                               {"XDG_CONFIG_HOME", (journey.home.path() / ".config").string()}});
    return true;
  }

  bool print_dialog_shown() const {
    for (const std::string& page : engine_pages()) {
      if (page.starts_with("chrome://print/"))
        return true;
    }
    return false;
  }

  std::uint16_t port = 0;
};

// The block page with a line of text to print under its field.
std::string printed_page() {
  return testing::block_page("Printed Page", kBlockColour) +
         "<p style='position:absolute;left:40px;top:260px'>Lunar orbit report for the printer</p>"
         "<script>addEventListener('afterprint', () => fetch('/afterprint'));</script>";
}

TEST_F(DesktopHandoffs, CtrlPShowsThePrintDialogWithTheKeyboardAndPrintsToACupsPrinter) {
  std::string why;
  auto printer = testing::CupsPdfPrinter::start(why);
  if (!printer)
    GTEST_SKIP() << why;
  if (!journey.start_window_manager(why))
    GTEST_SKIP() << why;
  journey.server.on("/printed.html", html(printed_page()));
  port = testing::free_loopback_port();
  journey.run_program("/printed.html", {{"ORBITNEST_CDP_PORT", std::to_string(port)},
                                        {"CUPS_SERVER", printer->server()}});
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Printed Page"); }, testing::kFirstPageShown));
  const testing::Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());

  // Typing into the page's field, which reports what it holds.
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20,
                          block.top + 170));
  journey.run("xdotool type --delay 40 ab");
  ASSERT_TRUE(eventually([&] { return requested_target(journey.server, "/typed?ab"); }));

  // The dialog shows with the keyboard in it: Return prints to the system's default printer,
  // the test's own, which the dialog offers first.
  journey.run("xdotool key --delay 40 ctrl+p");
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }))
      << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  // The dialog takes Return once it has its printer and its preview.
  ASSERT_TRUE(eventually([&] {
    if (!printer->printed().empty() || !print_dialog_shown())
      return true;
    journey.run("xdotool key Return");
    return eventually([&] { return !print_dialog_shown(); }, 3s);
  }, 60s)) << "the dialog stays open; the keyboard is on: " << journey.keyboard_holder();
  std::vector<fs::path> printed;
  ASSERT_TRUE(eventually([&] { return !(printed = printer->printed()).empty(); }, 60s))
      << "nothing printed:\n" << printer->log();
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_NE(testing::pdf_text(printed.front()).find("Lunar orbit report for the printer"),
            std::string::npos)
      << testing::pdf_text(printed.front());

  // Escape closes the dialog and the keyboard is back in the page, in its field.
  journey.run("xdotool key --delay 40 ctrl+p");
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }));
  // One Escape, however soon: the engine lists the dialog's page a moment before the browser
  // holds it (on a loaded machine seconds before), and the key waits for the dialog.
  journey.run("xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return !print_dialog_shown(); }))
      << "Escape left the dialog open; the keyboard is on: " << journey.keyboard_holder();
  journey.run("xdotool type --delay 40 cd");
  EXPECT_TRUE(eventually([&] { return requested_target(journey.server, "/typed?abcd"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  EXPECT_EQ(printer->printed().size(), 1u);

  // Escape typed right after Ctrl+P, before the dialog has come, is the dialog's: it closes as
  // it comes, and the page's keys are its own again.
  const std::size_t closed = times_requested(journey.server, "/afterprint");
  journey.run("xdotool key --delay 40 ctrl+p Escape");
  EXPECT_TRUE(eventually([&] { return times_requested(journey.server, "/afterprint") > closed; }))
      << "the dialog stayed open; the keyboard is on: " << journey.keyboard_holder();
  EXPECT_TRUE(eventually([&] { return !print_dialog_shown(); }));
  journey.run("xdotool type --delay 40 ef");
  EXPECT_TRUE(eventually([&] { return requested_target(journey.server, "/typed?abcdef"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  EXPECT_EQ(printer->printed().size(), 1u);
}

TEST_F(DesktopHandoffs, ASecondStartOpensItsAddressInTheRunningBrowserAndEnds) {
  for (const char* page : {"first", "second", "third"}) {
    const std::string title = std::string(1, static_cast<char>(page[0] - 32)) + (page + 1) + " Page";
    journey.server.on(fmt::format("/{}.html", page), html(testing::block_page(title, kBlockColour)));
  }
  if (!start_program("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown));
  const std::vector<std::string> windows = journey.browser_windows();
  ASSERT_EQ(windows.size(), 1u);
  const std::string window = windows.front();

  // The browser is in the dock when the address comes: it comes forward with the page in front.
  journey.run("xdotool windowminimize --sync " + window);
  EXPECT_EQ(start_again("--url=" + journey.server.url("/second.html")), 0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Second Page"); }))
      << testing::requested_targets(journey.server);
  EXPECT_TRUE(eventually([&] {
    return journey.screen->run("xwininfo -id " + window).find("IsViewable") != std::string::npos;
  })) << "the window stays in the dock";
  EXPECT_TRUE(eventually([&] { return journey.keyboard_in("Second Page"); }))
      << "the keyboard is on: " << journey.keyboard_holder();

  // An address as the desktop passes it, a plain argument; and one the browser does not open.
  EXPECT_EQ(start_again("'mailto:someone@example.test' '" + journey.server.url("/third.html") + "'"),
            0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Third Page"); }));
  EXPECT_EQ(journey.browser_windows().size(), 1u);
  EXPECT_TRUE(testing::requested(journey.server, "/second.html"));
}

// What was seen: with no runtime folder from the desktop, the folder of the user's own in the
// temporary folder had been made by another user (or was a link); the first start ran, and every
// later start of the data folder ended on the engine's lock of the profile, its address lost.
TEST_F(DesktopHandoffs, ASecondStartHandsItsAddressOverThoughAnotherUserTookTheTemporaryFolder) {
  const auto nobody = testing::other_user();
  if (!nobody)
    GTEST_SKIP() << "acting as another user needs root";
  journey.server.on("/first.html", html(testing::block_page("First Page", kBlockColour)));
  journey.server.on("/second.html", html(testing::block_page("Second Page", kBlockColour)));
  journey.server.on("/third.html", html(testing::block_page("Third Page", kBlockColour)));
  testing::TempDir temporary;
  ::chmod(temporary.path().c_str(), 01777);
  const fs::path taken = temporary / fmt::format("orbitnest-{}", ::geteuid());
  fs::create_directory(taken);
  ::chmod(taken.c_str(), 0700);
  ASSERT_EQ(::chown(taken.c_str(), nobody->uid, nobody->gid), 0);

  std::string why;
  if (!journey.start_window_manager(why))
    GTEST_SKIP() << why;
  port = testing::free_loopback_port();
  journey.run_program("/first.html",
                      {{"ORBITNEST_CDP_PORT", std::to_string(port)},
                       {"XDG_CONFIG_HOME", (journey.home.path() / ".config").string()},
                       {"XDG_CACHE_HOME", (journey.home.path() / ".cache").string()},
                       {"XDG_RUNTIME_DIR", ""},
                       {"TMPDIR", temporary.path().string()}});
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown));
  const std::string starts_again =
      fmt::format("env XDG_RUNTIME_DIR= TMPDIR='{}' XDG_CACHE_HOME='{}' '{}'",
                  temporary.path().string(), (journey.home.path() / ".cache").string(),
                  ORBITNEST_BROWSER_PROGRAM);
  EXPECT_EQ(run_as_desktop(starts_again + " --url=" + journey.server.url("/second.html")), 0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Second Page"); }))
      << testing::requested_targets(journey.server);

  // A link in the folder's place (the other user's folder gone) changes nothing: every start
  // still meets the first where it chose.
  fs::remove(taken);
  fs::create_directory_symlink(journey.home.path(), taken);
  EXPECT_EQ(run_as_desktop(starts_again + " '" + journey.server.url("/third.html") + "'"), 0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Third Page"); }))
      << testing::requested_targets(journey.server);
  EXPECT_EQ(journey.browser_windows().size(), 1u);
  EXPECT_TRUE(fs::is_directory(journey.home.path() / ".cache/orbitnest-runtime"));
}

// The page the program starts with, its field focused as it loads, takes what is typed as soon
// as the keyboard is in its window: a window manager handles the engine's first window before
// the browser holds it, and the engine must still put its own keyboard on the page.
TEST_F(DesktopHandoffs, ThePageItStartsWithTakesKeysIntoItsAutofocusField) {
  journey.server.on("/autofocus.html",
                    html("<!doctype html><title>Autofocus Page</title><input autofocus "
                         "oninput=\"fetch('/typed?' + encodeURIComponent(this.value))\">"));
  if (!start_program("/autofocus.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Autofocus Page"); },
                         testing::kFirstPageShown));
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Autofocus Page"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  journey.run("xdotool type --delay 40 abc");
  EXPECT_TRUE(eventually([&] { return requested_target(journey.server, "/typed?abc"); }))
      << "typed: " << testing::last_typed(journey.server)
      << "; the keyboard is on: " << journey.keyboard_holder();
}

// The addresses of the engine's pages, for what the keys typed made of them.
std::string page_addresses(std::uint16_t port) {
  auto targets = testing::engine_targets(port);
  if (!targets)
    return "none listed: " + targets.error().message();
  std::string addresses;
  for (const json::Value& target : *targets)
    addresses += target.value("url", std::string()) + " ";
  return addresses;
}

// The new-tab page a fresh profile opens beside the page it starts with loads out of sight, its
// field focused; switched to with the keys, it takes what is typed there, with no click first.
TEST_F(DesktopHandoffs, TheNewTabPageBesideThePageItStartsWithTakesKeysOnceSwitchedTo) {
  journey.server.on("/autofocus.html",
                    html("<!doctype html><title>Autofocus Page</title><input autofocus>"));
  journey.server.on("/from-new-tab", html("<!doctype html><title>From New Tab</title>"));
  std::string why;
  if (!journey.start_window_manager(why))
    GTEST_SKIP() << why;
  journey.run_program_opening("/autofocus.html");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("Autofocus Page"); },
                         testing::kFirstPageShown));
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Autofocus Page"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  journey.run("xdotool key ctrl+1");
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("New Tab"); }));
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("New Tab"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  journey.run(fmt::format("xdotool type --delay 40 '127.0.0.1:{}/from-new-tab'",
                          journey.server.port()));
  journey.run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return requested_target(journey.server, "/from-new-tab"); }))
      << testing::requested_targets(journey.server)
      << "; the keyboard is on: " << journey.keyboard_holder()
      << "; the pages: " << page_addresses(journey.devtools_port);
}

TEST_F(DesktopHandoffs, SetAsDefaultBrowserBringsLinksFromOtherProgramsToTheRunningBrowser) {
  journey.server.on("/first.html", html(testing::block_page("First Page", kBlockColour)));
  journey.server.on("/opened.html", html(testing::block_page("Opened Page", kBlockColour)));
  journey.server.on("/gio.html", html(testing::block_page("Gio Page", kBlockColour)));
  if (!start_program("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown));

  journey.run("xdotool key --delay 40 ctrl+k");
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("orbitnest"); }));
  journey.run("xdotool type --delay 40 'Default Browser'");
  journey.run("xdotool key Return");
  // It says what it did, in a question of the browser's own that Return answers.
  const fs::path entry = journey.home.path() / ".local/share/applications/orbitnest.desktop";
  ASSERT_TRUE(eventually([&] { return fs::exists(entry); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Default Browser says"); }));
  // Return once the question has the keyboard, as a person sees it come forward: its window
  // carries its title before then, and a key typed before it took the keyboard is not its own.
  ASSERT_TRUE(eventually([&] { return journey.keyboard_in("Default Browser says"); }))
      << "the question did not take the keyboard: " << journey.keyboard_holder();
  journey.run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return !journey.window_titled("Default Browser says"); }));
  EXPECT_NE(testing::read_file(entry).find(std::string("Exec=") + ORBITNEST_BROWSER_PROGRAM + " %U\n"),
            std::string::npos)
      << testing::read_file(entry);
  for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
    EXPECT_EQ(journey.screen->run(user_folders() + " xdg-mime query default " + type),
              "orbitnest.desktop\n")
        << type;
  }

  // Another program opens links with the desktop's openers: they come to the running browser.
  EXPECT_EQ(run_as_desktop("xdg-open '" + journey.server.url("/opened.html") + "'"), 0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Opened Page"); }))
      << testing::requested_targets(journey.server);
  EXPECT_EQ(run_as_desktop("gio open '" + journey.server.url("/gio.html") + "'"), 0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Gio Page"); }))
      << testing::requested_targets(journey.server);
  EXPECT_EQ(journey.browser_windows().size(), 1u);
}

}  // namespace
}  // namespace orbitnest
