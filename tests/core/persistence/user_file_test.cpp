#include "core/persistence/user_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/sync/backup.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The user's own files beside the target, under every name an earlier writer used for its
// temporary file, are left as they are; nothing of ours stays behind.
TEST(ReplaceUserFileTest, TouchesNothingButTheTarget) {
  const char* theirs[] = {"b.json.tmp", "b.obbackup.tmp", ".b.obbackup.tmp", "b.tmp", "b"};
  for (bool target_exists : {false, true}) {
    testing::TempDir dir;
    for (const char* name : theirs) testing::write_file(dir / name, std::string("mine: ") + name);
    if (target_exists) testing::write_file(dir / "b.obbackup", "old");
    ASSERT_TRUE(replace_user_file(dir / "b.obbackup", "new contents"));
    EXPECT_EQ(testing::read_file(dir / "b.obbackup"), "new contents");
    EXPECT_EQ(testing::file_mode(dir / "b.obbackup"), 0600u);
    for (const char* name : theirs) EXPECT_EQ(testing::read_file(dir / name), std::string("mine: ") + name);
    std::set<std::string> expected(std::begin(theirs), std::end(theirs));
    expected.insert("b.obbackup");
    EXPECT_EQ(names_in(dir.path()), expected);
  }
}

TEST(ReplaceUserFileTest, FailuresLeaveTheFolderAsItWas) {
  testing::TempDir dir;
  fs::create_directories(dir / "taken.obbackup" / "inside");
  testing::write_file(dir / "b.json.tmp", "mine");
  const auto over_folder = replace_user_file(dir / "taken.obbackup", "x");
  ASSERT_FALSE(over_folder);
  EXPECT_FALSE(over_folder.error().message().empty());
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"taken.obbackup", "b.json.tmp"}));

  testing::write_file(dir / "file", "a file, not a folder");
  EXPECT_FALSE(replace_user_file(dir / "file" / "b.obbackup", "x"));
  EXPECT_EQ(testing::read_file(dir / "file"), "a file, not a folder");

  ASSERT_TRUE(replace_user_file(dir / "new" / "deeper" / "b.obbackup", "made"));
  EXPECT_EQ(testing::read_file(dir / "new" / "deeper" / "b.obbackup"), "made");
}

TEST(ReplaceUserFileTest, ExportedBackupSparesTheUsersFilesBesideIt) {
  testing::TempDir dir;
  fs::create_directories(dir / "data");
  testing::write_file(dir / "data" / "bookmarks.json", "{}");
  testing::write_file(dir / "out" / "name.json.tmp", "the user's notes");
  const auto exported = sync::export_encrypted_backup_from_dir(dir / "data", dir / "out" / "name.obbackup", "pass");
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(testing::read_file(dir / "out" / "name.json.tmp"), "the user's notes");
  EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"name.json.tmp", "name.obbackup"}));
}

}  // namespace
}  // namespace orbitnest::persistence
