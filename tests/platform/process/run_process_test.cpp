#include "platform/process/run_process.h"

#include <gtest/gtest.h>

namespace orbitnest::process {
namespace {

TEST(RunProcess, CollectsBothStreamsAndTheExitCode) {
  const auto output = run_process("/bin/sh", {"-c", "printf 'out'; printf 'err' >&2; exit 3"});
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(output->exit_code, 3);
  EXPECT_EQ(output->stdout_text, "out");
  EXPECT_EQ(output->stderr_text, "err");
  EXPECT_FALSE(output->succeeded());
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotStall) {
  // More than a pipe holds on each stream, written alternately.
  const auto output = run_process(
      "/bin/sh", {"-c", "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; "
                        "echo abcdefghijabcdefghijabcdefghijabcdefghij >&2; i=$((i+1)); done"});
  ASSERT_TRUE(output.has_value());
  EXPECT_TRUE(output->succeeded());
  EXPECT_EQ(output->stdout_text.size(), 2000u * 41);
  EXPECT_EQ(output->stderr_text.size(), 2000u * 41);
}

TEST(RunProcess, ArgumentsArePassedAsTheyAre) {
  const auto output = run_process("/bin/echo", {"a b", "$HOME", "'q'"});
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->stdout_text, "a b $HOME 'q'\n");
}

TEST(RunProcess, MissingProgramIsAnErrorWithTheSystemReason) {
  const auto output = run_process("/nonexistent/tool", {});
  ASSERT_FALSE(output.has_value());
  EXPECT_NE(output.error().message().find("No such file or directory"), std::string::npos);
}

TEST(RunProcess, SignalledProgramHasNoExitCode) {
  const auto output = run_process("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->exit_code, -1);
}

}  // namespace
}  // namespace orbitnest::process
