#pragma once

// Whether a starting engine is at work: the processor time its process group has used, which
// grows however slowly a busy machine runs it and stands still when the engine is stuck.

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace orbitnest::cef::detail {

// The processor time (in clock ticks) used so far by the processes of the group `group`, with
// that of the children they have waited for; 0 when none of it can be read.
std::uint64_t group_processor_ticks(pid_t group);

// Follows an engine's start: it stands still once its processor time has not grown for the
// given span, and waiting ends for good after the longest start.
struct EngineStartWatch {
  pid_t group = -1;
  std::chrono::steady_clock::duration still_span;
  std::chrono::steady_clock::duration longest_start;
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_progress = began;
  std::uint64_t ticks = group_processor_ticks(group);

  // Looks at the engine now: whether to wait on.
  bool worth_waiting(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
};

}  // namespace orbitnest::cef::detail
