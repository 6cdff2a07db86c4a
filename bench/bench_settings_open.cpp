// Opening the settings window of a browser window on the engine layer's test engine, from hidden
// to its first page drawn and rasterised: the inputs filled from the settings, the rules file
// read, every row of the General page built (six search shortcuts, twelve session presets), the
// window shown and its first frame rendered, as the UI thread does it for Command-comma. The goal
// is a median of at most 50 ms. Closing the window between openings is not timed.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/persistence/session_preset_store.h"
#include "platform/appkit/draw/raster.h"
#include "platform/appkit/window.h"
#include "platform/cef/testing/test_engine.h"
#include "platform/user_dirs/user_dirs.h"

namespace {

namespace mac = orbitnest::mac;

void BM_OpenSettingsWindow(benchmark::State& bench) {
  const char* base = std::getenv("TMPDIR");
  std::string folder_template = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                                "/orbitnest-bench-settings-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(folder_template.data());
  {
    orbitnest::cef::testing::TestEngine engine;
    orbitnest::user_dirs::ScopedHomeOverride override_home(home);
    mac::create_browser_window(false, std::nullopt, false);
    const mac::WindowId id = mac::all_window_ids().at(0);
    {
      auto ui = mac::ui_for_id(id)->take();
      for (int i = 0; i < 6; ++i)
        ui->config.add_custom_search_engine("@s" + std::to_string(i), "Search " + std::to_string(i),
                                            "https://s" + std::to_string(i) + ".example/?q={query}");
    }
    mac::with_session_presets([](orbitnest::persistence::SessionPresetStore& store) {
      for (int i = 0; i < 12; ++i)
        store.entries.push_back({.name = "Preset " + std::to_string(i),
                                 .tabs = {{.url = "https://a.example/"}, {.url = "https://b.example/"}}});
    });
    std::vector<double> samples;
    for (auto _ : bench) {
      const auto start = std::chrono::steady_clock::now();
      mac::open_browser_settings_category(0);
      {
        // The first frame of the shown window, as the display pass draws it.
        auto ui = mac::ui_for_id(id)->take();
        benchmark::DoNotOptimize(orbitnest::appkit::draw::render_window(
            *ui->settings_view->window, ui->settings_view->window->backing_scale_factor()));
      }
      const auto end = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(end - start).count();
      bench.SetIterationTime(seconds);
      samples.push_back(seconds);
      mac::close_browser_settings_action(nullptr);
    }
    if (!samples.empty()) {
      std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
      bench.counters["median_ms"] = samples[samples.size() / 2] * 1000;
    }
    mac::close_window_by_id(id);
    engine.run_until_idle();
  }
  std::filesystem::remove_all(home);
}

}  // namespace

BENCHMARK(BM_OpenSettingsWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
