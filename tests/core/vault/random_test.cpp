/*
 * Checks that random_bytes returns exactly the number of bytes asked for or an error, whichever
 * source of the RandomSource delivers them.
 */
#include "core/vault/random.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::vault {
namespace {

TEST(RandomBytes, GivesTheCountAskedForAndDiffersBetweenCalls) {
  // The default comes first, then the device alone, then getrandom alone, so neither source can
  // hide a failure of the other.
  for (const RandomSource& source :
       {RandomSource{}, RandomSource{.use_getrandom = false}, RandomSource{.device = ""}}) {
    const auto a = random_bytes(64, source);
    const auto b = random_bytes(64, source);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(a->size(), 64u);
    EXPECT_NE(*a, *b);
  }
  // Asking for nothing is a success with an empty result, not an error.
  const auto none = random_bytes(0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(RandomBytes, FailsWhenNoGeneratorAnswers) {
  const auto missing = random_bytes(16, RandomSource{.use_getrandom = false, .device = "/nonexistent/urandom"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "the operating system gave no random bytes");
  EXPECT_NE(missing.error().to_string().find("/nonexistent/urandom"), std::string::npos);

  // A device that runs dry is a failure too, never a short result.
  testing::TempDir dir;
  testing::write_file(dir / "short", "abc");
  // The file gives 3 of the 16 bytes, and the message must name the early end.
  const auto short_read = random_bytes(16, RandomSource{.use_getrandom = false, .device = (dir / "short").string()});
  ASSERT_FALSE(short_read.has_value());
  EXPECT_NE(short_read.error().to_string().find("unexpected end of data"), std::string::npos);
}

}  // namespace
}  // namespace orbitnest::vault
