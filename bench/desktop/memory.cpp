// Memory of the program's window beside Debian's Chromium in its own window on the same X
// server, showing the same animating page: with one tab, and with ten tabs of it (ours restored
// from a session and each shown once). Proportional
// set sizes, so pages shared between processes count once; both are read at the same moment,
// while both run, as the two share the engine's executable and libraries and each one's share
// of those pages depends on how many processes map them then. By process kind: our own
// process, the engine's browser process, GPU, renderers, utility processes and the rest (by
// Chromium's --type switch), each beside Chromium's own. Goals: with ten tabs the whole at most
// Chromium's, with one tab at most 0.9 times it. Chromium's own figure moves by a fifth from one
// run to the next (its GPU process and its hidden tabs' renderers): compare several runs.

#include <set>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/desktop/desktop.h"

namespace orbitnest::bench {
namespace {

using namespace std::chrono_literals;

// "gpu-process" reads as "gpu" in the table.
std::string short_kind(const std::string& kind) {
  return kind == "gpu-process" ? "gpu" : kind;
}

void report(benchmark::State& state, const MemoryByKind& ours, const MemoryByKind& chromium) {
  std::set<std::string> kinds;
  for (const auto& [kind, bytes] : ours.bytes)
    kinds.insert(kind);
  for (const auto& [kind, bytes] : chromium.bytes)
    kinds.insert(kind);
  for (const std::string& kind : kinds) {
    const std::string name = short_kind(kind);
    state.counters[name + "_MB"] = ours.of(kind) / 1e6;
    const auto count = ours.processes.find(kind);
    state.counters[name + "_n"] = count == ours.processes.end() ? 0 : count->second;
    if (kind == "ours")
      continue;
    state.counters["chromium_" + name + "_MB"] = chromium.of(kind) / 1e6;
    const auto chromium_count = chromium.processes.find(kind);
    state.counters["chromium_" + name + "_n"] =
        chromium_count == chromium.processes.end() ? 0 : chromium_count->second;
  }
  state.counters["total_MB"] = ours.total() / 1e6;
  state.counters["chromium_total_MB"] = chromium.total() / 1e6;
  state.counters["to_chromium"] = chromium.total() > 0 ? ours.total() / chromium.total() : 0;
}

void BM_MemoryOfWindowWithOneTab(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    MemoryByKind ours;
    const auto chromium = d.with_chromium(1, [&] { ours = d.memory(); });
    if (!chromium) {
      state.SkipWithError("Chromium did not load the page");
      return;
    }
    report(state, ours, *chromium);
  }
}
BENCHMARK(BM_MemoryOfWindowWithOneTab)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MemoryOfWindowWithTenTabs(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.ready()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) {
    // Restored tabs, each shown once: no new-tab page goes before them, as none does in
    // Chromium's window of ten tabs.
    if (!d.restart_with_tabs(10)) {
      state.SkipWithError(d.why.c_str());
      return;
    }
    std::this_thread::sleep_for(3s);
    MemoryByKind ours;
    const auto chromium = d.with_chromium(10, [&] { ours = d.memory(); });
    if (!chromium) {
      state.SkipWithError("Chromium did not load the pages");
      return;
    }
    report(state, ours, *chromium);
  }
}
BENCHMARK(BM_MemoryOfWindowWithTenTabs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orbitnest::bench
