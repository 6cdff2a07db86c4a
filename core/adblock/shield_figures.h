#pragma once

// The shield engine's figures over given lists and recorded requests: what the benchmark and
// the shield_check tool report.

#include <cstddef>
#include <string>
#include <vector>

#include "core/adblock/recorded_requests.h"

namespace orbitnest::adblock {

struct ShieldFigures {
  std::size_t filters = 0;
  double build_ms = 0;
  // Resident memory the process gained with the build, after freed build memory was handed
  // back to the system (as the shield does after each rebuild).
  double resident_mb_added = 0;
  // The same before handing freed memory back.
  double resident_mb_added_untrimmed = 0;
  // Time of one decision (request made and checked), over every checked request.
  double median_us = 0;
  double p99_us = 0;
  double max_us = 0;
  std::size_t decisions = 0;
};

// Builds an engine from the list texts (without the built-in rules), then decides every
// checked request `rounds` times, timing each decision.
ShieldFigures measure_shield(const std::vector<std::string>& list_texts, const std::vector<RecordedRequest>& requests,
                             int rounds);

// Resident set size of this process in bytes (0 when unknown).
std::size_t resident_bytes();

// Hands memory freed on the heap back to the system.
void release_free_memory();

}  // namespace orbitnest::adblock
