// Starts of the program while it runs, and the machine's other users, as a person meets them
// with a window manager: another user can neither keep the browser from starting nor hand it
// anything.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_journey.h"
#include "tests/support/loopback_port.h"
#include "tests/support/other_user.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested;

std::string titled_page(const std::string& title) {
  return testing::block_page(title, kBlockColour);
}

class DesktopLaunches : public testing::DesktopJourneys {
 protected:
  // The user's folders of the journey's program, for the commands that stand for the desktop.
  std::string user_folders() const {
    const std::string home = journey.home.path().string();
    return fmt::format("env -u BROWSER -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME='{0}' "
                       "XDG_DATA_HOME='{0}/.local/share' XDG_CONFIG_HOME='{0}/.config' "
                       "XDG_RUNTIME_DIR='{1}'",
                       home, runtime_folder().string());
  }
  fs::path runtime_folder() const { return journey.home.path() / "run"; }
  fs::path data_folder() const { return journey.home.path() / ".local/share/orbitnest"; }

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
  int hand_over(const std::string& path) const {
    return start_again("'" + journey.server.url(path) + "'");
  }

  // The program showing `path`, with a runtime folder of the user's own.
  bool start_program(const std::string& path) {
    std::string why;
    if (!journey.start_window_manager(why)) {
      skip_reason = why;
      return false;
    }
    fs::create_directories(runtime_folder());
    ::chmod(runtime_folder().c_str(), 0700);
    journey.run_program(path, {{"XDG_CONFIG_HOME", (journey.home.path() / ".config").string()},
                               {"XDG_RUNTIME_DIR", runtime_folder().string()}});
    return true;
  }

  // The browser's saved session, which lists its tabs.
  std::string session() const {
    std::error_code error;
    if (!fs::exists(data_folder() / "session.json", error))
      return {};
    return testing::read_file(data_folder() / "session.json");
  }
};

// What was seen: another user held the name in the abstract socket namespace made of the user's
// uid and a hash of the data folder, where the starts of the browser used to meet; the user's
// browser then would not start.
TEST_F(DesktopLaunches, AnotherUserCanNeitherKeepTheBrowserFromStartingNorReachIt) {
  const auto nobody = testing::other_user();
  if (!nobody)
    GTEST_SKIP() << "acting as another user needs root";
  for (const char* name : {"first", "second", "third", "fourth"}) {
    std::string title = name;
    title[0] = static_cast<char>(title[0] - 32);
    journey.server.on(fmt::format("/{}.html", name), html(titled_page(title + " Page")));
  }
  fs::create_directories(data_folder());
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const fs::path canonical = fs::canonical(data_folder());
  for (const unsigned char c : canonical.native()) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  const std::string name = fmt::format("orbitnest-launch-{}-{:016x}", ::geteuid(), hash);
  const std::string held = "ABSTRACT-LISTEN:" + name + ",fork";
  testing::ChildProcess squatter([&] {
    ::execlp("runuser", "runuser", "-u", "nobody", "--", "socat", held.c_str(), "SYSTEM:true",
             static_cast<char*>(nullptr));
    return 127;
  });
  ASSERT_TRUE(eventually([&] {
    return testing::read_file("/proc/net/unix").find("@" + name) != std::string::npos;
  })) << "the other user's process does not hold the name";

  if (!start_program("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); }))
      << "the browser did not start";

  // Its later starts reach it.
  EXPECT_EQ(start_again("--url=" + journey.server.url("/second.html")), 0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Second Page"); }));

  // The other user's start of the program, given the user's folders, hands it nothing (it ends
  // at once, the data folder being none of its own; off the screen, where it would say so in an
  // alert); nor does a connection of its own to where the user's starts meet.
  journey.screen->run(fmt::format("timeout {} runuser -u nobody -- env -u DISPLAY {} '{}' '{}' >/dev/null 2>&1",
                                  testing::scaled(60s).count() / 1000, user_folders(),
                                  ORBITNEST_BROWSER_PROGRAM, journey.server.url("/third.html")));
  for (const auto& entry : fs::directory_iterator(runtime_folder())) {
    const std::string answer = journey.screen->run(fmt::format(
        "printf 'orbitnest-launch 1\\nurl {}\\nend\\n' | timeout 10 runuser -u nobody -- "
        "socat - UNIX-CONNECT:'{}' 2>&1; echo status $?",
        journey.server.url("/third.html"), entry.path().string()));
    EXPECT_EQ(answer.find("taken"), std::string::npos) << entry.path() << ": " << answer;
  }
  EXPECT_EQ(hand_over("/fourth.html"), 0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Fourth Page"); }));
  EXPECT_FALSE(requested(journey.server, "/third.html"));
  EXPECT_EQ(journey.browser_windows().size(), 1u);
}

}  // namespace
}  // namespace orbitnest
