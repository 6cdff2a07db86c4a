// Switching a browser window between two spaces of 50 tabs each, on the engine layer's test
// engine: the model change, the resets, the saved session, the shown engine views and the whole
// chrome redrawn, as the UI thread does it for Control-1 and Control-2. The goal is a median of
// at most 5 ms per switch. The session file is written by a background thread, so the UI thread
// only builds the snapshot; the write of the last switch is waited for outside the timing.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/space_commands.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "platform/cef/testing/test_engine.h"
#include "platform/user_dirs/user_dirs.h"

namespace {

namespace mac = orbitnest::mac;

void BM_SwitchBetweenTwoSpacesOfFiftyTabs(benchmark::State& bench) {
  // TMPDIR chooses the disk the session file is written to.
  const char* base = std::getenv("TMPDIR");
  std::string folder_template =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orbitnest-bench-spaces-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(folder_template.data());
  {
    orbitnest::cef::testing::TestEngine engine;
    orbitnest::user_dirs::ScopedHomeOverride override_home(home);
    mac::create_browser_window(false, std::nullopt, false);
    const mac::WindowId id = mac::all_window_ids().at(0);
    {
      auto ui = mac::ui_for_id(id)->take();
      for (std::uint64_t space : {1u, 2u}) {
        while (ui->store.space(space)->tab_ids.size() < 50) {
          const std::size_t n = ui->store.space(space)->tab_ids.size();
          ui->store.create_tab(space, "https://site" + std::to_string(n) + ".example/page", true);
        }
      }
    }
    // Both spaces' shown tabs have had their browsers asked for once.
    mac::switch_space(2);
    mac::switch_space(1);
    engine.run_until_idle();

    std::vector<double> samples;
    std::uint64_t next = 2;
    for (auto _ : bench) {
      const auto start = std::chrono::steady_clock::now();
      mac::switch_space(next);
      const auto end = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(end - start).count();
      bench.SetIterationTime(seconds);
      samples.push_back(seconds);
      next = next == 1 ? 2 : 1;
    }
    if (!samples.empty()) {
      std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
      bench.counters["median_ms"] = samples[samples.size() / 2] * 1000;
    }
    mac::flush_session_saves();
    mac::close_window_by_id(id);
    engine.run_until_idle();
  }
  std::filesystem::remove_all(home);
}

}  // namespace

BENCHMARK(BM_SwitchBetweenTwoSpacesOfFiftyTabs)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
