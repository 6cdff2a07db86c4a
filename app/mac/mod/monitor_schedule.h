#pragma once

// The page monitors are checked on one schedule for the whole application: at most once per
// 10 minutes however many windows are open (each window keeping its own timer would check every
// monitor once per window). Main thread only.

#include <cstdint>

namespace orbitnest::mac {

inline constexpr std::uint64_t kMonitorPollIntervalMs = 600'000;

// When the checks were last started; the schedule counts from here.
inline thread_local std::uint64_t LAST_MONITOR_POLL_MS = 0;

// Whether the checks are due at `now_ms`: at least kMonitorPollIntervalMs since the last start
// (a start in the future counts as just now) and at least one monitor exists (the monitor file
// is read on first use). A due poll is recorded as started at `now_ms`; with no monitors the
// time stays as it was.
bool take_due_monitor_poll(std::uint64_t now_ms);

}  // namespace orbitnest::mac
