/*
 * Checks that write_new_file creates a file with the given text and exact mode, and that it
 * refuses, changing nothing, when the name is taken or the folder is missing. The call returns an
 * optional failure, so an empty result means success. Each test works in a temporary directory of
 * its own.
 */
#include "platform/files/write_new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace orbitnest::files {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  // Zeroed first, so a path that lstat cannot read yields mode 0, which equals neither expected
  // mode.
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(WriteNewFile, WritesWithTheModeEvenUnderAWideCreationMask) {
  testing::TempDir dir;
  // The mask belongs to the whole process, so it is put back before the assertions, which may
  // leave the test early.
  const mode_t old_mask = ::umask(0);
  const auto key = write_new_file(dir / "key", "secret", 0600);
  const auto script = write_new_file(dir / "script", "#!/bin/sh\n", 0700);
  ::umask(old_mask);
  ASSERT_FALSE(key.has_value());
  ASSERT_FALSE(script.has_value());
  EXPECT_EQ(testing::read_file(dir / "key"), "secret");
  EXPECT_EQ(mode_of(dir / "key"), 0600u);
  EXPECT_EQ(mode_of(dir / "script"), 0700u);
}

TEST(WriteNewFile, NeverWritesThroughWhatIsAlreadyThere) {
  testing::TempDir dir;
  testing::write_file(dir / "existing", "keep me");
  testing::write_file(dir / "target", "keep me too");
  fs::create_symlink(dir / "target", dir / "planted");
  // Opening this link with plain create flags would make "nowhere", hence the check below that it
  // does not exist.
  fs::create_symlink(dir / "nowhere", dir / "dangling");

  for (const char* name : {"existing", "planted", "dangling"}) {
    const auto failure = write_new_file(dir / name, "new", 0600);
    ASSERT_TRUE(failure.has_value()) << name;
    EXPECT_EQ(failure->step, WriteFailure::Step::create) << name;
    EXPECT_EQ(failure->errno_value, EEXIST) << name;
  }
  EXPECT_EQ(testing::read_file(dir / "existing"), "keep me");
  EXPECT_EQ(testing::read_file(dir / "target"), "keep me too");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  const auto in_missing_folder = write_new_file(dir / "no" / "such" / "file", "x", 0600);
  ASSERT_TRUE(in_missing_folder.has_value());
  EXPECT_EQ(in_missing_folder->errno_value, ENOENT);
}

}  // namespace
}  // namespace orbitnest::files
