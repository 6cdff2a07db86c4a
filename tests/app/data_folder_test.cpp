// The data folder holds the person's cookies, history and sessions: the folders the program
// makes are for its user alone, and folders that were there are kept as they are.

#include <filesystem>

#include <gtest/gtest.h>

#include "app/data_folder.h"
#include "app/process_entry.h"
#include "tests/support/temp_dir.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

TEST(DataFolder, FoldersItMakesAreTheUsersAloneAndFoldersThatWereThereKeepTheirMode) {
  testing::TempDir home;
  const fs::path base = home / "share/orbitnest";
  const app::ProfileFolders folders{base, base / "profile", base / "space_profiles"};
  ASSERT_TRUE(app::prepare_data_folder(folders));
  for (const fs::path& folder : {folders.base, folders.profile, folders.space_profiles})
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all) << folder;

  // A folder the person opened up to others stays open; one missing is made private.
  fs::permissions(folders.base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::remove(folders.space_profiles);
  ASSERT_TRUE(app::prepare_data_folder(folders));
  EXPECT_EQ(mode_of(folders.base), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(mode_of(folders.space_profiles), fs::perms::owner_all);
}

}  // namespace
}  // namespace orbitnest
