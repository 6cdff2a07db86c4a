/*
 * Reads wall and monotonic time through one global pointer. While it is set, both free functions
 * ask the installed TestClock; otherwise they read the system's clocks. The constructor claims the
 * pointer and the destructor clears it, and both test readings derive from a single elapsed
 * counter, so they move together.
 */
#include "platform/base/clock.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace orbitnest::clock {

namespace {

// Monotonic time of a test clock starts here, far from 0 so that "0 = never" stays apart.
constexpr std::int64_t kTestMonotonicStart = 1'000'000'000;

std::atomic<TestClock*> g_test_clock{nullptr};

}  // namespace

std::uint64_t unix_ms() {
  if (auto* test = g_test_clock.load())
    return test->unix_ms();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::int64_t monotonic_ms() {
  if (auto* test = g_test_clock.load())
    return test->monotonic_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TestClock::TestClock(std::uint64_t start_unix_ms) : start_unix_ms_(start_unix_ms) {
  TestClock* expected = nullptr;
  // The exchange succeeds only from null. On failure the throw leaves the earlier clock installed,
  // as no destructor runs for this object.
  if (!g_test_clock.compare_exchange_strong(expected, this))
    throw std::logic_error("a test clock is installed already");
}

TestClock::~TestClock() {
  g_test_clock = nullptr;
}

void TestClock::advance_ms(std::int64_t ms) {
  if (ms > 0)
    elapsed_ms_ += ms;
}

std::int64_t TestClock::elapsed_ms() const {
  return elapsed_ms_.load();
}

std::uint64_t TestClock::unix_ms() const {
  return start_unix_ms_ + static_cast<std::uint64_t>(elapsed_ms_.load());
}

// With a start of 5000 and 250 ms moved on, this gives 1'000'000'250 while `unix_ms` gives 5250.
std::int64_t TestClock::monotonic_ms() const {
  return kTestMonotonicStart + elapsed_ms_.load();
}

}  // namespace orbitnest::clock
