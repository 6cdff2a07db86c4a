// The shield's filter engine over EasyList and EasyPrivacy (2026-08-13) and the 30,524
// recorded requests kept with the tests (tests/data/shield): build time, resident memory after
// the build, and the median and 99th percentile time of one decision (request made and
// checked).
//
// BM_ShieldFigures reports the figures as counters (build_ms, resident_mb, median_us,
// p99_us); BM_BuildEngine and BM_DecideAll time the build and a full pass on their own.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/adblock/decision.h"
#include "core/adblock/recorded_requests.h"
#include "core/adblock/shield_figures.h"
#include "platform/filters/filters.h"

namespace {

using namespace orbitnest;

std::filesystem::path shield_data(const char* name) {
  return std::filesystem::path(ORBITNEST_TEST_DATA_DIR) / "shield" / name;
}

struct Corpus {
  std::vector<std::string> lists;
  std::vector<adblock::RecordedRequest> requests;
};

// Loaded once; none when the data cannot be read.
const std::optional<Corpus>& corpus() {
  static const std::optional<Corpus> loaded = []() -> std::optional<Corpus> {
    Corpus corpus;
    for (const char* list : {"easylist-2026-08-13.txt.gz", "easyprivacy-2026-08-13.txt.gz"}) {
      auto text = adblock::read_possibly_gzipped_file(shield_data(list));
      if (!text.has_value()) return std::nullopt;
      corpus.lists.push_back(std::move(*text));
    }
    auto requests = adblock::load_recorded_requests(shield_data("requests-top500-30k.jsonl.gz"));
    if (!requests.has_value()) return std::nullopt;
    corpus.requests = std::move(*requests);
    return corpus;
  }();
  return loaded;
}

std::shared_ptr<const filters::Engine> build_engine(const Corpus& data) {
  filters::FilterSet set;
  for (const std::string& text : data.lists) set.add_list(text);
  return filters::Engine::build(std::move(set));
}

void BM_ShieldFigures(benchmark::State& state) {
  if (!corpus()) return state.SkipWithError("shield data unreadable");
  adblock::ShieldFigures figures;
  for (auto _ : state) figures = adblock::measure_shield(corpus()->lists, corpus()->requests, 3);
  state.counters["filters"] = static_cast<double>(figures.filters);
  state.counters["build_ms"] = figures.build_ms;
  state.counters["resident_mb"] = figures.resident_mb_added;
  state.counters["resident_mb_untrimmed"] = figures.resident_mb_added_untrimmed;
  state.counters["median_us"] = figures.median_us;
  state.counters["p99_us"] = figures.p99_us;
}
BENCHMARK(BM_ShieldFigures)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BuildEngine(benchmark::State& state) {
  if (!corpus()) return state.SkipWithError("shield data unreadable");
  for (auto _ : state) benchmark::DoNotOptimize(build_engine(*corpus()));
}
BENCHMARK(BM_BuildEngine)->Unit(benchmark::kMillisecond);

// One pass over every checked request; the per-decision mean is the time divided by
// items_per_second's count.
void BM_DecideAll(benchmark::State& state) {
  if (!corpus()) return state.SkipWithError("shield data unreadable");
  auto engine = build_engine(*corpus());
  std::int64_t decisions = 0;
  for (auto _ : state) {
    for (const auto& request : corpus()->requests) {
      if (!adblock::is_checked_request(request.url, request.type)) continue;
      benchmark::DoNotOptimize(adblock::engine_blocks(*engine, request.url,
                                                      adblock::request_source(request.url, request.frame_url),
                                                      request.type));
      ++decisions;
    }
  }
  state.SetItemsProcessed(decisions);
}
BENCHMARK(BM_DecideAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
