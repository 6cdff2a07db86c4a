/*
 * Follows a download folder from make() to the end of its owner, then checks the sweep that clears
 * away abandoned ones. The first test runs the sweep while the folder is held, to show that
 * holding it is protection enough. The second fills a temporary parent from a table, sweeps once
 * and compares what is left with the table. Age is faked through modification times, so nothing
 * waits.
 */
#include "platform/cef/download_folder.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::cef::detail {
namespace {

namespace fs = std::filesystem;

// Call this after the contents are written: adding an entry to a folder renews its modification
// time.
void backdate(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

TEST(DownloadFolder, IsTheProcesssOwnUntilItGoes) {
  testing::TempDir parent;
  std::optional<DownloadFolder> folder;
  {
    auto made = DownloadFolder::make(parent.path());
    ASSERT_TRUE(made) << made.error();
    // The moved-from result dies with this block, and its end must not take the folder along.
    folder = std::move(*made);
  }
  // A copy, still needed after the reset below destroys the owner.
  const fs::path path = folder->path();
  EXPECT_EQ(path.parent_path(), parent.path());
  EXPECT_TRUE(path.filename().string().starts_with("orbitnest-downloads-")) << path;
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
  testing::write_file(path / "unfinished.crdownload", "part of a file");

  // Another start, even an hour later, leaves a folder that a running process holds.
  backdate(path);
  EXPECT_EQ(remove_stale_download_folders(parent.path()), 0u);
  EXPECT_TRUE(fs::exists(path / "unfinished.crdownload"));

  // The folder is not empty here, so its removal has to take the contents too.
  folder.reset();
  EXPECT_FALSE(fs::exists(path));

  const auto nowhere = DownloadFolder::make(parent / "missing");
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().to_string().find("missing"), std::string::npos) << nowhere.error();
}

// What a start removes: this user's download folders that nobody holds and nothing changed for
// an hour; everything else in the temporary folder stays.
TEST(DownloadFolder, AStartRemovesOnlyTheStaleFoldersOfThisUser) {
  testing::TempDir parent;
  testing::TempDir elsewhere;
  testing::write_file(elsewhere / "precious", "keep");
  struct Case {
    const char* name;
    enum Kind { folder, file, link } kind;
    bool old;
    bool stays;
  };
  // Each row that stays misses one condition: age, being a real folder, a suffix of exactly six
  // letters or digits ("abc" has three, "Ab3dE9x" seven, "Ab-dE9" a hyphen), or the prefix.
  const Case cases[] = {
      {"orbitnest-downloads-Ab3dE9", Case::folder, true, false},
      {"orbitnest-downloads-zzzzzz", Case::folder, true, false},
      {"orbitnest-downloads-Recent", Case::folder, false, true},  // may be starting up now
      {"orbitnest-downloads-Link00", Case::link, true, true},
      {"orbitnest-downloads-File00", Case::file, true, true},
      {"orbitnest-downloads-abc", Case::folder, true, true},
      {"orbitnest-downloads-Ab3dE9x", Case::folder, true, true},
      {"orbitnest-downloads-Ab-dE9", Case::folder, true, true},
      {"orbitnest-profile-Ab3dE9", Case::folder, true, true},
  };
  for (const Case& c : cases) {
    const fs::path path = parent / c.name;
    switch (c.kind) {
      case Case::folder:
        // Only the top folder is backdated later, so these fresh contents must not keep a stale
        // folder alive.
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
    // Setting the time through a link would change its target, the folder elsewhere.
    if (c.old && c.kind != Case::link)
      backdate(path);
  }
  // Another user's folder, where this test may make one.
  const bool other_user = ::geteuid() == 0;
  // Old and rightly named, it differs from the removed rows only in its owner.
  const fs::path theirs = parent / "orbitnest-downloads-Theirs";
  if (other_user) {
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    backdate(theirs);
  }

  EXPECT_EQ(remove_stale_download_folders(parent.path()), 2u);
  // symlink_status looks at the entry itself, so the link's row does not depend on its target.
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(parent / c.name)), c.stays) << c.name;
  EXPECT_EQ(testing::read_file(elsewhere / "precious"), "keep");
  if (other_user)
    EXPECT_TRUE(fs::exists(theirs));
  EXPECT_EQ(remove_stale_download_folders(parent / "missing"), 0u);
}

}  // namespace
}  // namespace orbitnest::cef::detail
