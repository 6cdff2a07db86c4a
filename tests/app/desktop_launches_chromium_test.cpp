// Starts of the program while it runs, and the machine's other users, as a person meets them
// with a window manager: another user can neither keep the browser from starting nor hand it
// anything; addresses handed over open whatever the browser shows (a menu, a page's question),
// none is lost, and a burst of them adds tabs that load when shown; "Set as Default Browser"
// keeps the user's list of default applications where and as the user keeps it.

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
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown))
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

TEST_F(DesktopLaunches, AddressesHandedOverOpenWhateverTheBrowserShowsAndNoneIsLost) {
  journey.server.on("/first.html", html(titled_page("First Page")));
  journey.server.on("/menu.html", html(titled_page("Menu Page")));
  journey.server.on("/asks.html",
                    html("<!doctype html><title>Asking Page</title>"
                         "<script>setTimeout(() => { alert('Ready?'); "
                         "fetch('/answered'); }, 200);</script>"));
  journey.server.on("/one.html", html(titled_page("One Page")));
  journey.server.on("/two.html", html(titled_page("Two Page")));
  if (!start_program("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown));
  const testing::Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());

  // A menu open over the page: the address opens, and the menu is gone.
  journey.run(fmt::format("xdotool mousemove --sync {} {}", block.left + 300, block.top + 60));
  const auto before = journey.screen->capture();
  journey.run("xdotool click 3");
  ASSERT_TRUE(eventually([&] {
    const testing::Box menu = testing::changed_between(before, journey.screen->capture());
    return menu.width() > 100 && menu.height() > 100;
  })) << "no menu";
  EXPECT_EQ(hand_over("/menu.html"), 0);
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Menu Page"); }))
      << "the address waits for the menu";

  // A page's question: each start is answered at once; their addresses open once it is
  // answered, the last in front, none lost.
  EXPECT_EQ(hand_over("/asks.html"), 0);
  ASSERT_TRUE(eventually([&] { return journey.window_titled(" says"); }));
  EXPECT_EQ(hand_over("/one.html"), 0);
  EXPECT_EQ(hand_over("/two.html"), 0);
  EXPECT_TRUE(journey.window_titled(" says"));
  EXPECT_TRUE(eventually([&] { return journey.keyboard_in(" says"); }))
      << "the question does not come forward; the keyboard is on: " << journey.keyboard_holder();
  journey.run("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return requested(journey.server, "/answered"); }));
  EXPECT_TRUE(eventually([&] { return journey.browser_window_titled("Two Page"); }));
  EXPECT_TRUE(eventually([&] {
    const std::string saved = session();
    return saved.find(journey.server.url("/one.html")) != std::string::npos &&
           saved.find(journey.server.url("/two.html")) != std::string::npos;
  })) << session();
  EXPECT_EQ(journey.browser_windows().size(), 1u);
}

TEST_F(DesktopLaunches, ABurstOfHandOversAddsTabsThatLoadWhenShown) {
  constexpr int kBurst = 150;
  journey.server.on("/first.html", html(titled_page("First Page")));
  for (int i = 0; i < kBurst; ++i)
    journey.server.on(fmt::format("/burst/{}.html", i), html(titled_page(fmt::format("Burst {} Page", i))));
  if (!start_program("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown));

  // Every address a start of its own, all at once.
  EXPECT_EQ(run_as_desktop(fmt::format(
                "sh -c 'for i in $(seq 0 {}); do \"{}\" \"{}/$i.html\" & done; wait'", kBurst - 1,
                ORBITNEST_BROWSER_PROGRAM, journey.server.url("/burst"))),
            0);
  // Every one is a tab.
  EXPECT_TRUE(eventually([&] {
    const std::string saved = session();
    for (int i = 0; i < kBurst; ++i) {
      if (saved.find(journey.server.url(fmt::format("/burst/{}.html", i))) == std::string::npos)
        return false;
    }
    return true;
  }, 60s));
  // The tab in front loads: the last one that came.
  EXPECT_TRUE(eventually([&] {
    for (const std::string& window : journey.browser_windows()) {
      const std::string title = journey.screen->run("xdotool getwindowname " + window);
      if (title.find("Burst") != std::string::npos) {
        const auto number = std::atoi(title.c_str() + title.find("Burst") + 6);
        return requested(journey.server, fmt::format("/burst/{}.html", number));
      }
    }
    return false;
  }));
  // Few of the others have loaded: they wait to be shown.
  int loaded = 0;
  for (int i = 0; i < kBurst; ++i)
    loaded += requested(journey.server, fmt::format("/burst/{}.html", i)) ? 1 : 0;
  EXPECT_LT(loaded, kBurst / 5) << "pages loaded of the burst";
  EXPECT_EQ(journey.browser_windows().size(), 1u);
}

// The user keeps the list with other settings files, linked from where the desktop reads it.
TEST_F(DesktopLaunches, SetAsDefaultBrowserKeepsTheUsersListWhereAndAsTheUserKeepsIt) {
  journey.server.on("/first.html", html(titled_page("First Page")));
  const fs::path list = journey.home.path() / ".config/mimeapps.list";
  const fs::path kept = journey.home.path() / "dotfiles/mimeapps.list";
  const std::string others =
      "[Default Applications]\ntext/html=other.desktop\nimage/png=viewer.desktop\n";
  fs::create_directories(kept.parent_path());
  fs::create_directories(list.parent_path());
  testing::write_file(kept, others);
  ::chmod(kept.c_str(), 0600);
  fs::create_symlink("../dotfiles/mimeapps.list", list);
  if (!start_program("/first.html"))
    GTEST_SKIP() << skip_reason;
  ASSERT_TRUE(eventually([&] { return journey.browser_window_titled("First Page"); },
                         testing::kFirstPageShown));

  const auto set_default = [&] {
    journey.run("xdotool key --delay 40 ctrl+k");
    EXPECT_TRUE(eventually([&] { return journey.keyboard_in("orbitnest"); }));
    journey.run("xdotool type --delay 40 'Default Browser'");
    journey.run("xdotool key Return");
    EXPECT_TRUE(eventually([&] { return journey.window_titled("Default Browser says"); }));
    journey.run("xdotool key Return");
    EXPECT_TRUE(eventually([&] { return !journey.window_titled("Default Browser says"); }));
  };
  set_default();
  EXPECT_TRUE(fs::is_symlink(list));
  struct stat info {};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const std::string text = testing::read_file(kept);
  EXPECT_NE(text.find("text/html=other.desktop\nimage/png=viewer.desktop\n"), std::string::npos)
      << text;
  for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
    EXPECT_EQ(journey.screen->run(user_folders() + " xdg-mime query default " + type),
              "orbitnest.desktop\n")
        << type;
  }

  // A list the user made read-only stays as it is.
  testing::write_file(kept, others);
  ::chmod(kept.c_str(), 0444);
  set_default();
  EXPECT_EQ(testing::read_file(kept), others);
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_TRUE(fs::is_symlink(list));
}

}  // namespace
}  // namespace orbitnest
