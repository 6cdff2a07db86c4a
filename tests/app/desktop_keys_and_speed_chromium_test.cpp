// Journeys of the keys a person reads and the quit a person waits for, on the desktop with the
// engine's own windows: the pages the browser hands the engine (the new-tab page, the error page
// of an address that does not answer) name the shortcuts as this keyboard types them, and
// Ctrl+Q with two windows open quits, saves both windows' tabs and leaves no engine process.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/newtab/newtab.h"
#include "platform/http/http.h"
#include "platform/json/json.h"
#include "tests/support/browser_program.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::block_page;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::kOtherColour;
using testing::requested;

class DesktopKeysAndSpeed : public testing::DesktopJourneys {
 protected:
  // The program with its DevTools port known to the test.
  void run_program_on_port(const std::string& path) {
    port = testing::free_loopback_port();
    journey.run_program(path, {{"ORBITNEST_CDP_PORT", std::to_string(port)}});
  }

  // The HTML of every data page the engine shows now, as the browser handed it over.
  std::vector<std::string> data_pages() const {
    std::vector<std::string> pages;
    const auto targets = testing::engine_targets(port);
    for (const json::Value& target : targets ? *targets : std::vector<json::Value>{}) {
      const auto url = target.find("url");
      if (url == target.end() || !url->is_string())
        continue;
      const std::string address = url->get<std::string>();
      if (!address.starts_with(newtab::kNewtabDataUriPrefix))
        continue;
      const auto bytes = newtab::base64_decode(address.substr(newtab::kNewtabDataUriPrefix.size()));
      if (bytes)
        pages.emplace_back(bytes->begin(), bytes->end());
    }
    return pages;
  }

  // The first data page the engine shows that contains `mark`.
  std::optional<std::string> data_page_with(const std::string& mark) const {
    std::optional<std::string> found;
    eventually([&] {
      for (const std::string& page : data_pages()) {
        if (page.find(mark) != std::string::npos)
          found = page;
      }
      return found.has_value();
    });
    return found;
  }

  std::uint16_t port = 0;
};

TEST_F(DesktopKeysAndSpeed, TheNewTabAndErrorPagesNameTheKeysAsThisKeyboardTypesThem) {
  journey.server.on("/first.html", html(block_page("First Page", kBlockColour)));
  run_program_on_port("/first.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("First Page"); }, testing::kFirstPageShown));

  journey.run("xdotool key --delay 40 ctrl+t");
  const std::optional<std::string> newtab = data_page_with("Agent Drawer");
  ASSERT_TRUE(newtab) << "the engine shows no new-tab page";
  for (const char* hint : {"<kbd>Ctrl+T</kbd>New Tab", "<kbd>Ctrl+L</kbd>Address Bar",
                           "<kbd>Ctrl+K</kbd>Palette", "<kbd>Ctrl+Shift+A</kbd>Agent Drawer"}) {
    EXPECT_NE(newtab->find(hint), std::string::npos) << hint;
  }
  EXPECT_EQ(newtab->find("Cmd+"), std::string::npos);

  // An address where nothing listens: the browser's own error page.
  const std::string nowhere = fmt::format("http://127.0.0.1:{}/", testing::free_loopback_port());
  journey.run("xdotool key --delay 40 ctrl+l");
  journey.run("xdotool type --delay 10 '" + nowhere + "'");
  journey.run("xdotool key Return");
  const std::optional<std::string> error = data_page_with("to try again");
  ASSERT_TRUE(error) << "the engine shows no error page";
  EXPECT_NE(error->find("press Ctrl+R to try again"), std::string::npos) << *error;
}

TEST_F(DesktopKeysAndSpeed, CtrlQWithTwoWindowsQuitsSavesAndLeavesNoEngineProcess) {
  std::string why;
  if (!journey.start_window_manager(why))
    GTEST_SKIP() << why;
  journey.server.on("/first.html", html(block_page("First Page", kBlockColour)));
  journey.server.on("/second.html", html(block_page("Second Page", kOtherColour)));
  run_program_on_port("/first.html");
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("First Page"); }, testing::kFirstPageShown));

  const std::string first_window = journey.browser_windows().front();
  journey.run("xdotool key --delay 40 ctrl+n");
  ASSERT_TRUE(eventually([&] { return journey.browser_windows().size() == 2; }));
  // A person types into the new window once it shows its new tab with the keyboard.
  ASSERT_TRUE(eventually([&] {
    const std::string focused = journey.screen->run("xdotool getwindowfocus");
    return journey.browser_window_titled("New Tab") && !focused.empty() &&
           std::stoul(focused) != std::stoul(first_window) &&
           journey.screen->run("xdotool getwindowname " + focused).find("New Tab") !=
               std::string::npos;
  }));
  journey.run("xdotool key --delay 40 ctrl+l");
  journey.run("xdotool type --delay 10 '" + journey.server.url("/second.html") + "'");
  journey.run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return requested(journey.server, "/second.html"); }))
      << "the keyboard is on: "
      << journey.keyboard_holder();
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Second Page"); }));
  const std::string home = journey.home.path().string();
  ASSERT_FALSE(testing::processes_mentioning(home, journey.program->pid()).empty());

  journey.run("xdotool key --delay 40 ctrl+q");
  EXPECT_EQ(journey.program->wait_for_exit(60s), 0) << "Ctrl+Q did not end the program";
  EXPECT_TRUE(eventually([&] { return testing::processes_mentioning(home).empty(); }, 30s))
      << testing::processes_mentioning(home).front();
  journey.program.reset();

  // What the user had open is kept: both windows' pages are in the saved files.
  std::string saved;
  for (const auto& entry : fs::recursive_directory_iterator(journey.home.path() / ".local/share")) {
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      saved += testing::read_file(entry.path());
  }
  EXPECT_NE(saved.find("/first.html"), std::string::npos);
  EXPECT_NE(saved.find("/second.html"), std::string::npos);
}

}  // namespace
}  // namespace orbitnest
