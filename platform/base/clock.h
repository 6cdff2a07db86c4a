#pragma once

// The process's two clocks: wall time for time stamps and monotonic time for intervals. Tests
// of timed behaviour (ticks, expiries, idle sweeps) install a test clock, which both read until
// it goes; time then moves only when the test moves it.

#include <atomic>
#include <cstdint>

namespace orbitnest::clock {

// Milliseconds since the Unix epoch; 0 when the clock reads earlier than the epoch.
std::uint64_t unix_ms();
// Milliseconds since an arbitrary fixed point; never goes back.
std::int64_t monotonic_ms();

// While one exists, `unix_ms` and `monotonic_ms` read it. One at a time; any thread may read it.
class TestClock {
 public:
  explicit TestClock(std::uint64_t start_unix_ms);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // Moves both clocks on; a negative step is ignored (monotonic time never goes back).
  void advance_ms(std::int64_t ms);
  // Milliseconds moved on since the clock was made.
  std::int64_t elapsed_ms() const;
  std::uint64_t unix_ms() const;
  std::int64_t monotonic_ms() const;

 private:
  std::uint64_t start_unix_ms_;
  std::atomic<std::int64_t> elapsed_ms_{0};
};

}  // namespace orbitnest::clock
