/*
 * Checks that the folder lookups follow a ScopedHomeOverride while it lives and return nothing
 * when it holds no home. The last test relies on the test main having set a temporary home.
 */
#include "platform/user_dirs/user_dirs.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::user_dirs {
namespace {

TEST(UserDirsTest, FoldersFollowTheOverriddenHome) {
  testing::TempDir home;
  ScopedHomeOverride override(home.path());
  EXPECT_EQ(home_dir(), home.path());
  EXPECT_EQ(app_data_dir(), home.path() / ".local/share");
  EXPECT_EQ(documents_dir(), home.path() / "Documents");
  EXPECT_EQ(downloads_dir(), home.path() / "Downloads");
}

TEST(UserDirsTest, NoHomeMeansNoFolders) {
  ScopedHomeOverride override(std::nullopt);
  EXPECT_FALSE(home_dir());
  EXPECT_FALSE(app_data_dir());
  EXPECT_FALSE(documents_dir());
  EXPECT_FALSE(downloads_dir());
}

TEST(UserDirsTest, OverridesNestAndRestore) {
  // Read before the inner scope, whose end destroys the override and must bring this value back.
  const auto outer = home_dir();
  {
    ScopedHomeOverride override(std::nullopt);
    EXPECT_FALSE(home_dir());
  }
  EXPECT_EQ(home_dir(), outer);
}

TEST(UserDirsTest, TestsNeverSeeTheRealHome) {
  // The test main points everything at a temporary folder of this process.
  ASSERT_TRUE(home_dir());
  // The lookup and the HOME variable are checked separately, since either could still point
  // elsewhere.
  EXPECT_NE(home_dir()->string().find("orbitnest-test-"), std::string::npos);
  EXPECT_NE(std::string(std::getenv("HOME")).find("orbitnest-test-"), std::string::npos);
}

}  // namespace
}  // namespace orbitnest::user_dirs
