// The tests' own X server on a loaded machine: it is waited for until it takes connections,
// however late it starts, so that a test meant for the desktop runs rather than being skipped as
// if there were no X server.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace orbitnest {
namespace {

// `script` stands in for Xvfb on the PATH while the object lives.
class StandInXvfb {
 public:
  explicit StandInXvfb(const std::string& script) : path_(std::getenv("PATH")) {
    testing::write_file(folder_ / "Xvfb", "#!/bin/sh\n" + script);
    std::filesystem::permissions(folder_ / "Xvfb", std::filesystem::perms::owner_all);
    setenv("PATH", (folder_.path().string() + ":" + path_).c_str(), 1);
  }
  ~StandInXvfb() { setenv("PATH", path_.c_str(), 1); }

 private:
  testing::TempDir folder_;
  std::string path_;
};

TEST(TestXServer, OneThatTakesConnectionsLateIsWaitedForAndOneThatEndsIsNotStarted) {
  {
    // Later than a quiet machine ever takes: ready only after twelve seconds.
    StandInXvfb late("sleep 12\necho 97 >&3\nexec sleep 120\n");
    std::string why;
    const auto started = testing::Xvfb::start(100, 100, why);
    ASSERT_TRUE(started.has_value()) << why;
    EXPECT_EQ(started->display(), ":97");
  }
  StandInXvfb failing("exit 1\n");
  std::string why;
  EXPECT_FALSE(testing::Xvfb::start(100, 100, why).has_value());
  EXPECT_EQ(why, "Xvfb did not start (is the xvfb package installed?)");
}

}  // namespace
}  // namespace orbitnest
