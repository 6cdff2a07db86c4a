#include "platform/files/read_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace orbitnest::files {
namespace {

TEST(ReadFileBytes, ReadsWholeFilesAndKeepsTheReasonOfAFailure) {
  testing::TempDir dir;
  const std::string big(100'000, 'x');
  testing::write_file(dir / "big", big);
  const FileRead read = read_file_bytes(dir / "big");
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(read.bytes, big);
  EXPECT_EQ(read_file_bytes(dir / "big", 10).bytes, "xxxxxxxxxx");

  const FileRead missing = read_file_bytes(dir / "none");
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.missing());
  EXPECT_FALSE(missing.access_refused());
  EXPECT_TRUE(read_file_bytes(dir / "big" / "under-a-file").missing());

  std::filesystem::create_directory(dir / "folder");
  const FileRead folder = read_file_bytes(dir / "folder");
  EXPECT_FALSE(folder.ok());
  EXPECT_FALSE(folder.missing());
  EXPECT_EQ(folder.errno_value, EISDIR);
}

}  // namespace
}  // namespace orbitnest::files
