/*
 * Checks that now_unix_ms counts milliseconds of the system clock since the Unix epoch.
 */
#include "core/state/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orbitnest::state {
namespace {

TEST(ClockTest, ReadsWallClockMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = now_unix_ms();
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  // A count in seconds would be far below this bound.
  EXPECT_GT(now, 1'600'000'000'000u);
}

}  // namespace
}  // namespace orbitnest::state
