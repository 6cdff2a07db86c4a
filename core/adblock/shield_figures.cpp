/*
 * Measures what an engine built from given lists costs in memory and in time per decision. The
 * build sits between readings of resident memory, with the heap trimmed beforehand so that old
 * free memory does not mask the growth. Then each decision is timed alone, and the sorted times
 * give the median, the 99th percentile and the maximum.
 */
#include "core/adblock/shield_figures.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "core/adblock/decision.h"
#include "platform/filters/filters.h"

namespace orbitnest::adblock {

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * 4096;
}

void release_free_memory() { malloc_trim(0); }

ShieldFigures measure_shield(const std::vector<std::string>& list_texts, const std::vector<RecordedRequest>& requests,
                             int rounds) {
  using Clock = std::chrono::steady_clock;
  ShieldFigures figures;
  release_free_memory();
  std::size_t before = resident_bytes();
  auto start = Clock::now();
  std::shared_ptr<const filters::Engine> engine;
  {
    // The set lives only in this block, so whatever the build left in it is freed before memory is
    // read.
    filters::FilterSet set;
    for (const std::string& text : list_texts) set.add_list(text);
    engine = filters::Engine::build(std::move(set));
  }
  figures.build_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  figures.filters = engine->filter_count();
  // Resident memory can also shrink; the test gives 0 then, where the unsigned subtraction would
  // wrap around.
  auto megabytes = [&](std::size_t after) { return after > before ? (after - before) / 1048576.0 : 0.0; };
  figures.resident_mb_added_untrimmed = megabytes(resident_bytes());
  release_free_memory();
  figures.resident_mb_added = megabytes(resident_bytes());

  std::vector<double> samples;
  for (int round = 0; round < rounds; ++round) {
    for (const RecordedRequest& request : requests) {
      if (!is_checked_request(request.url, request.type)) continue;
      std::string_view source = request_source(request.url, request.frame_url);
      auto decision_start = Clock::now();
      bool blocked = engine_blocks(*engine, request.url, source, request.type);
      auto elapsed = Clock::now() - decision_start;
      // Counts as a use of `blocked`, so the optimiser cannot drop the call being timed as having
      // no effect.
      asm volatile("" : : "r"(blocked));
      samples.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    }
  }
  std::sort(samples.begin(), samples.end());
  figures.decisions = samples.size();
  if (!samples.empty()) {
    figures.median_us = samples[samples.size() / 2];
    // With 200 samples the index is 0.99 * 199 = 197.01, cut to 197; the median above is index
    // 100.
    figures.p99_us = samples[static_cast<std::size_t>(0.99 * static_cast<double>(samples.size() - 1))];
    figures.max_us = samples.back();
  }
  return figures;
}

}  // namespace orbitnest::adblock
