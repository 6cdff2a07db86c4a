#include "platform/files/replace_file.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::files {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(ReplaceFile, ReplacesTheTargetThroughAFreshTemporaryFile) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& dir);  // what lies under the names before
  };
  const Case cases[] = {
      {"nothing yet", [](const fs::path&) {}},
      {"an old target", [](const fs::path& dir) { testing::write_file(dir / "t", "old"); }},
      {"a stale temporary file",
       [](const fs::path& dir) {
         testing::write_file(dir / "t.tmp", "half a fi");
         ::chmod((dir / "t.tmp").c_str(), 0644);
       }},
      {"a link planted under the temporary name",
       [](const fs::path& dir) { fs::create_symlink(dir / "elsewhere", dir / "t.tmp"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::write_file(dir / "elsewhere", "keep");
    c.prepare(dir.path());
    ASSERT_EQ(replace_file(dir / "t", dir / "t.tmp", "new", 0600), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "t"), "new");
    EXPECT_EQ(mode_of(dir / "t"), 0600u);
    EXPECT_EQ(testing::read_file(dir / "elsewhere"), "keep");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere", "t"}));
  }
}

// Whatever step fails, the target is as it was and no temporary file of ours stays.
TEST(ReplaceFile, AFailedReplacementLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& dir);
    StaleTemporary stale;
    ReplaceFailure::Step step;
    int errno_value;
  };
  const Case cases[] = {
      {"a folder holds the target's name",
       [](const fs::path& dir) { fs::create_directories(dir / "t" / "inside"); },
       StaleTemporary::remove, ReplaceFailure::Step::rename, EISDIR},
      {"a folder holds the temporary name",
       [](const fs::path& dir) { fs::create_directories(dir / "t.tmp" / "inside"); },
       StaleTemporary::remove, ReplaceFailure::Step::clear, EISDIR},
      {"someone else's file holds the temporary name",
       [](const fs::path& dir) { testing::write_file(dir / "t.tmp", "theirs"); },
       StaleTemporary::keep, ReplaceFailure::Step::create, EEXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::write_file(dir / "other", "untouched");
    c.prepare(dir.path());
    const auto before = names_in(dir.path());
    const auto failure = replace_file(dir / "t", dir / "t.tmp", "new", 0600, c.stale);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, c.step);
    EXPECT_EQ(failure->errno_value, c.errno_value);
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(testing::read_file(dir / "other"), "untouched");
  }
  testing::TempDir dir;
  const auto missing_folder = replace_file(dir / "no" / "t", dir / "no" / "t.tmp", "x", 0600);
  ASSERT_TRUE(missing_folder.has_value());
  EXPECT_EQ(missing_folder->step, ReplaceFailure::Step::create);
  EXPECT_EQ(missing_folder->errno_value, ENOENT);
}

}  // namespace
}  // namespace orbitnest::files
