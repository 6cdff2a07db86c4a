// The browser program's folders in the temporary folder, run on Debian's Chromium: each run
// keeps its engine's temporary files and its downloads in folders of its own, a start removes
// at once those a killed run left, and never those of a run that is still going.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/browser_program.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool is_ours(const std::string& name) {
  return name.starts_with("orbitnest-downloads-") || name.starts_with("orbitnest-engine-temp-");
}

// The folders of ours the process holds open.
std::vector<fs::path> folders_held_by(pid_t pid) {
  std::vector<fs::path> held;
  std::error_code error;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", error), end;
       !error && it != end; it.increment(error)) {
    std::error_code unreadable;
    const auto target = fs::read_symlink(it->path(), unreadable);
    if (!unreadable && is_ours(target.filename().string()))
      held.push_back(target);
  }
  std::sort(held.begin(), held.end());
  return held;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A run of the program with `temporary` as its TMPDIR, once it holds both its folders.
struct ProgramRun {
  testing::TempDir home;
  // The user's runtime folder, where the socket later starts meet the running one at lives, as
  // on a desktop: without one it would be a folder of its own in the temporary folder.
  testing::TempDir runtime;
  testing::BrowserProgram program;
  std::vector<fs::path> folders;
  explicit ProgramRun(const fs::path& temporary)
      : program(ORBITNEST_BROWSER_PROGRAM, home.path(), testing::free_loopback_port(),
                {"--url=about:blank"},
                {{"TMPDIR", temporary.string()}, {"XDG_RUNTIME_DIR", runtime.path().string()}}) {
    testing::poll_until(
        [&] {
          folders = folders_held_by(program.pid());
          return folders.size() == 2;
        },
        60s, 100ms);
  }
};

TEST(TemporaryFolders, AStartRemovesAKilledRunsFoldersAtOnceAndKeepsARunningOnes) {
  testing::TempDir temporary;
  ProgramRun killed(temporary.path());
  ProgramRun running(temporary.path());
  ASSERT_EQ(killed.folders.size(), 2u) << killed.program.read_until("\n", 1s);
  ASSERT_EQ(running.folders.size(), 2u) << running.program.read_until("\n", 1s);
  // Nothing of the engines' lies in the temporary folder itself.
  for (const auto& name : names_in(temporary.path()))
    EXPECT_TRUE(is_ours(name)) << name;

  ASSERT_EQ(::kill(killed.program.pid(), SIGKILL), 0);
  killed.program.wait_for_exit(10s);
  for (const auto& folder : killed.folders)
    EXPECT_TRUE(fs::exists(folder)) << folder;

  // The next start, straight away.
  ProgramRun next(temporary.path());
  ASSERT_EQ(next.folders.size(), 2u) << next.program.read_until("\n", 1s);
  for (const auto& folder : killed.folders)
    EXPECT_FALSE(fs::exists(folder)) << folder << " outlived its killed run";
  for (const auto& folder : running.folders)
    EXPECT_TRUE(fs::exists(folder)) << folder << " of a running program went";

  for (ProgramRun* run : {&running, &next}) {
    ASSERT_EQ(::kill(run->program.pid(), SIGTERM), 0);
    EXPECT_EQ(run->program.wait_for_exit(60s), 0);
  }
  std::vector<std::string> left;
  testing::poll_until(
      [&] {
        left = names_in(temporary.path());
        return left.empty();
      },
      5s, 100ms);
  for (const auto& name : left)
    ADD_FAILURE() << name << " is left in the temporary folder";
}

}  // namespace
}  // namespace orbitnest
