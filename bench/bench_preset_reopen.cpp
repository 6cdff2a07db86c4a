// Reopening a session preset of 20 tabs until every page has loaded, against loading the same 20
// pages as browsers of the engine layer directly (its DevTools connection, no window), on the
// real Chromium and a local HTTP server. The preset opens its active tab at once and the others
// as they are shown; the benchmark shows each in turn without waiting, as a user clicking
// through the reopened space would. The goal is at most 1.3 times the direct load.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/preset_commands.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/session_preset_store.h"
#include "platform/cef/browser.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace mac = orbitnest::mac;
namespace testing = orbitnest::testing;
namespace cef = orbitnest::cef;
using namespace std::chrono_literals;

// Sets both the number of addresses per round and the number of finished loads the direct
// benchmark waits for, so the two stay in step.
constexpr int kTabs = 20;

// Started on the first call and never deleted, so it keeps serving until the process exits. Any
// path gets a small page titled with that path, and `no-store` keeps later rounds from being
// answered out of the cache.
testing::HttpTestServer& server() {
  static testing::HttpTestServer* instance = [] {
    auto* made = new testing::HttpTestServer;
    made->set_fallback([](const testing::RecordedRequest& request) {
      auto response = testing::ScriptedResponse::text(
          "<!doctype html><title>" + request.path() + "</title><p>" + std::string(2000, 'x'));
      response.headers = {{"content-type", "text/html"}, {"cache-control", "no-store"}};
      return response;
    });
    return made;
  }();
  return *instance;
}

// The round is part of each address, so no two rounds of one benchmark share a page: the second
// address of round 3 ends in "/page1?round=3".
std::vector<std::string> page_urls(int round) {
  std::vector<std::string> urls;
  for (int i = 0; i < kTabs; ++i)
    urls.push_back(server().url("/page" + std::to_string(i) + "?round=" + std::to_string(round)));
  return urls;
}

void BM_DirectLoadOfTwentyPages(benchmark::State& bench) {
  testing::ensure_engine_running();
  int round = 0;
  for (auto _ : bench) {
    // A new client each round starts with an empty event list, so the count below can't include
    // loads from an earlier round.
    auto client = std::make_shared<testing::EngineTestClient>();
    const auto urls = page_urls(++round);
    const auto start = std::chrono::steady_clock::now();
    // Nothing waits between these calls, so the 20 loads overlap, as the preset's tabs do in the
    // other benchmark.
    for (const auto& url : urls) {
      cef::WindowInfo info;
      info.width = 1000;
      info.height = 700;
      cef::BrowserHost::create_browser(info, client, url, {}, nullptr);
    }
    const bool loaded = testing::run_loop_until(
        [&] { return client->events_starting("loading false").size() >= kTabs; }, 60s);
    // Taken before the browsers are closed, so the teardown isn't timed.
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    // Marks the run as failed but doesn't leave the function, so the browsers opened this round
    // are still closed below.
    if (!loaded)
      bench.SkipWithError("the pages did not load");
    for (const auto& browser : client->browsers())
      browser->get_host()->close_browser(true);
    // Lets the closing finish, for up to 20 seconds, so that leftover browsers don't compete with
    // the next round's loads.
    testing::run_loop_until(
        [&] { return client->events_starting("before_close").size() >= client->browsers().size(); },
        20s);
  }
}

void BM_PresetReopenOfTwentyTabsToAllLoaded(benchmark::State& bench) {
  testing::ensure_engine_running();
  // Declared before the override, so it is destroyed after it: the home is switched back before
  // the folder goes.
  testing::TempDir home;
  orbitnest::user_dirs::ScopedHomeOverride override_home(home.path());
  mac::create_browser_window(false, std::nullopt, false);
  const mac::WindowId window_id = mac::all_window_ids().at(0);
  int round = 0;
  for (auto _ : bench) {
    // A fresh name each round, "Preset 1" then "Preset 2", so opening by name can't pick up an
    // earlier round's preset. Storing it happens before the clock starts.
    const std::string name = "Preset " + std::to_string(++round);
    mac::with_session_presets([&](orbitnest::persistence::SessionPresetStore& store) {
      orbitnest::persistence::SessionPreset preset;
      preset.name = name;
      for (const auto& url : page_urls(round))
        preset.tabs.push_back({url, "", false});
      preset.active_tab_index = 0;
      store.upsert(std::move(preset));
    });
    const auto start = std::chrono::steady_clock::now();
    mac::open_session_preset_by_name(name);
    std::vector<std::uint64_t> tabs;
    {
      // Read right after the preset opens, relying on its space being the active one by then. The
      // ids are copied so that the handle is released before the tabs are activated.
      auto ui = mac::ui_for_id(window_id)->take();
      tabs = ui->store.active_space()->tab_ids;
    }
    // Starts at 1 because tab 0 is the preset's active tab and is already opening.
    for (std::size_t i = 1; i < tabs.size(); ++i)
      mac::activate_tab(tabs[i]);
    const bool loaded = testing::run_loop_until(
        [&] {
          // Taken anew on every check and released on return, so the handle isn't held while the
          // loop processes events.
          auto ui = mac::ui_for_id(window_id)->take();
          for (std::uint64_t id : tabs) {
            const auto* tab = ui->store.tab(id);
            // A tab that isn't loading may simply not have started, so it must also have a browser
            // before it counts as loaded.
            if (tab == nullptr || tab->loading || !ui->tab_browsers.contains(id))
              return false;
          }
          return true;
        },
        60s);
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!loaded)
      bench.SkipWithError("the reopened tabs did not all load");
    for (std::uint64_t id : tabs)
      mac::close_tab(id);
    // Closing is waited for outside the measured time, until the store no longer knows any of the
    // ids.
    testing::run_loop_until(
        [&] {
          auto ui = mac::ui_for_id(window_id)->take();
          for (std::uint64_t id : tabs)
            if (ui->store.tab(id) != nullptr)
              return false;
          return true;
        },
        20s);
  }
  mac::close_window_by_id(window_id);
  // The window has to be gone before the function returns, since the override and the temporary
  // home end there.
  testing::run_loop_until([] { return mac::no_windows_open(); }, 20s);
}

}  // namespace

// Eight iterations are fixed for both benchmarks, so their times rest on the same number of
// rounds.
BENCHMARK(BM_DirectLoadOfTwentyPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PresetReopenOfTwentyTabsToAllLoaded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

BENCHMARK_MAIN();
