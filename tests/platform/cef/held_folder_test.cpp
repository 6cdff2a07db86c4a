#include "platform/cef/engine/held_folder.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::cef::detail {
namespace {

namespace fs = std::filesystem;

TEST(HeldFolder, IsTheProcesssOwnUntilItGoes) {
  testing::TempDir parent;
  for (std::string_view prefix : {kDownloadFolderPrefix, kEngineTemporaryFolderPrefix}) {
    std::optional<HeldFolder> folder;
    {
      auto made = HeldFolder::make(parent.path(), prefix);
      ASSERT_TRUE(made) << made.error();
      folder = std::move(*made);
    }
    const fs::path path = folder->path();
    EXPECT_EQ(path.parent_path(), parent.path());
    EXPECT_TRUE(path.filename().string().starts_with(prefix)) << path;
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    testing::write_file(path / "unfinished.crdownload", "part of a file");

    // Another start leaves a folder that a running process holds.
    EXPECT_EQ(remove_abandoned_folders(parent.path()), 0u);
    EXPECT_TRUE(fs::exists(path / "unfinished.crdownload"));

    folder.reset();
    EXPECT_FALSE(fs::exists(path));
  }

  const auto nowhere = HeldFolder::make(parent / "missing", kDownloadFolderPrefix);
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().to_string().find("missing"), std::string::npos) << nowhere.error();
}

// What a start removes: this user's folders of ours that nobody holds, however new (their
// process is gone); everything else in the temporary folder stays.
TEST(HeldFolder, AStartRemovesTheAbandonedFoldersOfThisUserAtOnce) {
  testing::TempDir parent;
  testing::TempDir elsewhere;
  testing::write_file(elsewhere / "precious", "keep");
  struct Case {
    const char* name;
    enum Kind { folder, file, link } kind;
    bool stays;
  };
  const Case cases[] = {
      {"orbitnest-downloads-Ab3dE9", Case::folder, false},
      {"orbitnest-downloads-zzzzzz", Case::folder, false},
      {"orbitnest-engine-temp-q1W2e3", Case::folder, false},
      {"orbitnest-downloads-Link00", Case::link, true},
      {"orbitnest-engine-temp-Link00", Case::link, true},
      {"orbitnest-downloads-File00", Case::file, true},
      {"orbitnest-downloads-abc", Case::folder, true},
      {"orbitnest-downloads-Ab3dE9x", Case::folder, true},
      {"orbitnest-downloads-Ab-dE9", Case::folder, true},
      {"orbitnest-engine-temp-", Case::folder, true},
      {"orbitnest-profile-Ab3dE9", Case::folder, true},
      {"org.chromium.Chromium.Ab3dE9", Case::folder, true},
  };
  for (const Case& c : cases) {
    const fs::path path = parent / c.name;
    switch (c.kind) {
      case Case::folder:
        fs::create_directories(path / "inside");
        testing::write_file(path / "inside" / "file", "x");
        break;
      case Case::file:
        testing::write_file(path, "x");
        break;
      case Case::link:
        fs::create_directory_symlink(elsewhere.path(), path);
        break;
    }
  }
  // Another user's folder, where this test may make one.
  const bool other_user = ::geteuid() == 0;
  const fs::path theirs = parent / "orbitnest-downloads-Theirs";
  if (other_user) {
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
  }

  EXPECT_EQ(remove_abandoned_folders(parent.path()), 3u);
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(parent / c.name)), c.stays) << c.name;
  EXPECT_EQ(testing::read_file(elsewhere / "precious"), "keep");
  if (other_user) {
    EXPECT_TRUE(fs::exists(theirs));
  }
  EXPECT_EQ(remove_abandoned_folders(parent / "missing"), 0u);
}

// Starts beside one another: a folder just made is never taken for an abandoned one by another
// start clearing up at the same moment (each thread's open folder locks as another process's
// would).
TEST(HeldFolder, AFolderBeingMadeSurvivesAnotherStartsClearingUp) {
  testing::TempDir parent;
  std::atomic<bool> making{true};
  std::thread clearing([&] {
    while (making)
      remove_abandoned_folders(parent.path());
  });
  int lost = 0;
  for (int i = 0; i < 500; ++i) {
    auto made = HeldFolder::make(parent.path(), kEngineTemporaryFolderPrefix);
    ASSERT_TRUE(made) << made.error();
    if (!fs::is_directory(made->path()))
      ++lost;
    else
      testing::write_file(made->path() / "socket", "x");
  }
  making = false;
  clearing.join();
  EXPECT_EQ(lost, 0);
}

TEST(HeldFolder, TemporaryFoldersGoWhereTmpdirSays) {
  const char* before = std::getenv("TMPDIR");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  testing::TempDir own;
  ::setenv("TMPDIR", own.path().c_str(), 1);
  EXPECT_EQ(temporary_parent(), own.path());
  ::setenv("TMPDIR", (own / "missing").c_str(), 1);
  EXPECT_EQ(temporary_parent(), fs::path("/tmp"));
  if (saved)
    ::setenv("TMPDIR", saved->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace orbitnest::cef::detail
