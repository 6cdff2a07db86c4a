// A store save after a page load, with a full history (1,500 entries): the save decides from
// what the last load or save saw whether the file it replaces must be kept aside. The second
// case is a save over a file changed behind the store's back, which must be read and parsed
// once more to decide (the cost every save used to pay).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/persistence/history_store.h"

namespace {

namespace fs = std::filesystem;
namespace persistence = orbitnest::persistence;

persistence::HistoryStore full_history() {
  persistence::HistoryStore history;
  for (int i = 0; i < 1500; ++i) {
    const std::string host = "site" + std::to_string(i % 400) + ".example";
    history.entries.push_back({"https://www." + host + "/section" + std::to_string(i % 37) + "/?id=" + std::to_string(i),
                               "Visited page " + std::to_string(i) + " on " + host,
                               static_cast<std::uint64_t>(1 + i % 80), 1'700'000'000'000u - i});
  }
  return history;
}

fs::path bench_folder(const char* name) {
  return fs::temp_directory_path() / ("orbitnest-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
}

void BM_SaveHistoryAfterItsLoad(benchmark::State& bench) {
  const fs::path folder = bench_folder("save-seen");
  const auto history = full_history();
  if (!history.save_to(folder / "history.json")) bench.SkipWithError("save failed");
  for (auto _ : bench) {
    if (!history.save_to(folder / "history.json")) bench.SkipWithError("save failed");
  }
  fs::remove_all(folder);
}

void BM_SaveHistoryOverAChangedFile(benchmark::State& bench) {
  const fs::path folder = bench_folder("save-changed");
  const auto history = full_history();
  if (!history.save_to(folder / "history.json")) bench.SkipWithError("save failed");
  for (auto _ : bench) {
    bench.PauseTiming();
    // Another modification time: the store has not seen this file.
    fs::last_write_time(folder / "history.json", fs::last_write_time(folder / "history.json") - std::chrono::seconds(1));
    bench.ResumeTiming();
    if (!history.save_to(folder / "history.json")) bench.SkipWithError("save failed");
  }
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_SaveHistoryAfterItsLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHistoryOverAChangedFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
