/*
 * Tests the shell script that installs a downloaded disk image, first as text and then as a
 * running process. build_apply_script is compared with a stored file and given bad paths;
 * spawn_dmg_apply_and_relaunch is started for real, with a sleeping process in the browser's
 * place. The script waits for that process, so each such test must kill and reap it before waiting
 * for the installer. Without the macOS tools the run ends in a failure, and the tests check what
 * remains on disk after it.
 */
#include "core/updater/apply_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program; start_process hands it on so that the child gets
// the same environment.
extern char** environ;

namespace orbitnest::updater {
namespace {

namespace fs = std::filesystem;

// The user folder contains an apostrophe and a space, so the stored text also fixes how paths are
// quoted for the shell. A deliberate change to the script needs the stored file changed with it.
TEST(ApplyScriptTest, TextMatchesTheExpectedScript) {
  auto script = build_apply_script(
      "/Users/o'brien/Library/Application Support/orbitnest/updates/orbitnest-1.2.0.dmg",
      "/Applications/orbitnest.app", 4242);
  ASSERT_TRUE(script.has_value()) << script.error();
  EXPECT_EQ(*script, testing::read_file(testing::test_data_path("updater/apply_script_4242.sh")));
}

TEST(ApplyScriptTest, RefusesBadPaths) {
  // Each row breaks one rule. The suffix check is case-sensitive, the target with the bad byte
  // does end in .app and so fails on UTF-8 alone, and a path of nothing but spaces counts as
  // empty.
  struct Case {
    const char* dmg;
    const char* target;
    const char* error;
  } cases[] = {
      {"/x.dmg", "/Applications/orbitnest", "target app bundle path must end with .app: /Applications/orbitnest"},
      {"/x.dmg", "/Applications/orbitnest.APP", "target app bundle path must end with .app: /Applications/orbitnest.APP"},
      {"/x.dmg", "/Applications/\xFF.app", "target app path must be valid UTF-8"},
      {"   ", "/Applications/orbitnest.app", "dmg path must be non-empty UTF-8"},
      {"/\xFF.dmg", "/Applications/orbitnest.app", "dmg path must be non-empty UTF-8"},
  };
  for (const auto& c : cases) {
    auto script = build_apply_script(c.dmg, c.target, 1);
    ASSERT_FALSE(script.has_value()) << c.target;
    EXPECT_EQ(script.error().message(), c.error);
  }
}

TEST(ApplyScriptTest, TargetBundleDefaultsWhenNotRunFromABundle) {
  // The test executable does not sit inside a bundle.
  EXPECT_EQ(detect_target_app_bundle(), "/Applications/orbitnest.app");
}

// The argument array points into the strings of args, which is taken by value so that the buffers
// are writable and live until the spawn returns. posix_spawn does not search PATH, so the first
// argument has to be a full path.
pid_t start_process(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  // The array must end in a null pointer, as posix_spawn is given no count.
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// Blocks until the child ends and also reaps it. The result is the raw wait status, to be read
// with WIFEXITED and WEXITSTATUS, not an exit code.
int wait_for_exit(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

// lstat reports on a link itself instead of its target. The mask drops the file type bits and
// keeps the permissions: 0100600 becomes 0600.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Running the script needs the macOS disk-image tools; here it is written, started and seen
// to wait for the browser, then to fail at the first macOS tool and clean up after itself.
TEST(ApplyScriptTest, WritesThePrivateScriptAndStartsIt) {
  testing::TempDir folder;
  const auto dmg = folder / "orbitnest-1.2.0.dmg";
  testing::write_file(dmg, "image");
  // Thirty seconds outlast the checks made while the browser has to be alive; it is killed further
  // down, not waited out.
  const pid_t browser = start_process({"/bin/sleep", "30"});
  // A file the browser holds open without close-on-exec must not reach the installer.
  testing::write_file(folder / "held-open", "x");
  const int held = ::open((folder / "held-open").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  // A folder of its own, not "/tmp": a start removes the folders of earlier ones there.
  testing::TempDir parent;
  auto started = spawn_dmg_apply_and_relaunch(dmg.string(), (folder / "orbitnest.app").string(),
                                              static_cast<std::uint32_t>(browser), parent.path());
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(started->folder.starts_with((parent / "orbitnest-updater.").string()));
  EXPECT_EQ(started->script_path, started->folder + "/orbitnest-updater-" + std::to_string(browser) + ".sh");
  EXPECT_EQ(started->log_path, started->folder + "/orbitnest-updater.log");
  EXPECT_EQ(mode_of(started->folder), 0700u);
  EXPECT_EQ(mode_of(started->script_path), 0700u);
  EXPECT_EQ(mode_of(started->log_path), 0600u);
  // The script's own path is an input to its text and part of it is chosen at the start, so the
  // expected text can only be built afterwards from the returned path.
  auto expected = build_apply_script(dmg.string(), (folder / "orbitnest.app").string(),
                                     static_cast<std::uint32_t>(browser), started->script_path);
  EXPECT_EQ(testing::read_file(started->script_path), *expected);

  // The script waits while the browser lives.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // With WNOHANG a result of 0 means that the child exists and has not ended; an installer that
  // had stopped early would return its pid here.
  EXPECT_EQ(waitpid(started->child, nullptr, WNOHANG), 0);
  ::close(held);
  // These links can only be read while the installer runs, so this has to come before the browser
  // is killed.
  const fs::path child_fds = "/proc/" + std::to_string(started->child) + "/fd";
  for (const auto& fd : fs::directory_iterator(child_fds)) {
    // A descriptor may close between being listed and being read; the error overload then gives an
    // empty path, which simply differs from the held file.
    std::error_code ignored;
    EXPECT_NE(fs::read_symlink(fd.path(), ignored), folder / "held-open") << fd.path();
  }
  EXPECT_EQ(fs::read_symlink(child_fds / "1"), started->log_path);
  EXPECT_EQ(fs::read_symlink(child_fds / "2"), started->log_path);
  EXPECT_EQ(fs::read_symlink(child_fds / "0"), "/dev/null");

  // A killed child keeps its pid until its parent reaps it, so the browser must be reaped before
  // the wait for the installer, or a check on the pid could still find it.
  kill(browser, SIGKILL);
  wait_for_exit(browser);
  const int status = wait_for_exit(started->child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_FALSE(fs::exists(started->script_path)) << "the script deletes itself";
  // The log names the tool at which the run stopped, which shows that the script got past its wait
  // and that its error output reached the log.
  EXPECT_NE(testing::read_file(started->log_path).find("hdiutil"), std::string::npos);
  EXPECT_TRUE(fs::exists(dmg)) << "a failed installation keeps the image";
  fs::remove_all(started->folder);
}

// Starts pile up no folders: each start keeps only its own, and leaves alone whatever is not an
// earlier start's folder of this user.
TEST(ApplyScriptTest, AStartRemovesTheFoldersOfEarlierStarts) {
  testing::TempDir folder;
  testing::TempDir parent;
  const auto dmg = folder / "orbitnest-1.2.0.dmg";
  testing::write_file(dmg, "image");
  // Of the entries planted here only this one is a real folder with the installer prefix, so it
  // alone may go. The others are a file and a link with the prefix, and two folders without it.
  testing::write_file(parent / "orbitnest-updater.old1" / "orbitnest-updater.log", "an old log");
  testing::write_file(parent / "orbitnest-updater.file", "a file, not a start's folder");
  testing::write_file(parent / "elsewhere" / "keep", "kept");
  fs::create_directory_symlink(parent / "elsewhere", parent / "orbitnest-updater.link");
  testing::write_file(parent / "unrelated" / "x", "x");

  const pid_t browser = start_process({"/bin/sleep", "30"});
  std::vector<StartedInstaller> starts;
  // Both starts use the same living browser, so the second one clears away the first one's folder
  // while that installer is still waiting.
  for (int i = 0; i < 2; ++i) {
    auto started = spawn_dmg_apply_and_relaunch(dmg.string(), (folder / "orbitnest.app").string(),
                                                static_cast<std::uint32_t>(browser), parent.path());
    ASSERT_TRUE(started.has_value()) << started.error();
    starts.push_back(*started);
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(parent.path())) names.insert(entry.path().filename().string());
  // The old folder and that of starts[0] are both missing from this list; the link and the file
  // survive despite their prefix.
  EXPECT_EQ(names, (std::set<std::string>{fs::path(starts[1].folder).filename().string(), "orbitnest-updater.file",
                                          "orbitnest-updater.link", "elsewhere", "unrelated"}));
  EXPECT_EQ(testing::read_file(parent / "elsewhere" / "keep"), "kept");

  kill(browser, SIGKILL);
  wait_for_exit(browser);
  // The log below is complete only once the second installer has ended, so both are waited for
  // first.
  for (const auto& started : starts) wait_for_exit(started.child);
  // The first installer ran on from its removed folder and ended like the second.
  EXPECT_NE(testing::read_file(starts[1].log_path).find("hdiutil"), std::string::npos);
}

TEST(ApplyScriptTest, SpawnChecksBeforeWritingAnything) {
  testing::TempDir folder;
  auto missing = spawn_dmg_apply_and_relaunch((folder / "gone.dmg").string(), "/Applications/orbitnest.app", 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "downloaded update DMG not found at " + (folder / "gone.dmg").string());

  testing::write_file(folder / "x.dmg", "image");
  // The image exists this time, so the target path is the only thing left to refuse.
  auto bad_target = spawn_dmg_apply_and_relaunch((folder / "x.dmg").string(), "/Applications/orbitnest", 1);
  ASSERT_FALSE(bad_target.has_value());
  EXPECT_EQ(bad_target.error().message(), "target app bundle path must end with .app: /Applications/orbitnest");
}

}  // namespace
}  // namespace orbitnest::updater
