// The browser's start and its new tabs, on the real Chromium and a local HTTP server.
//
// Start: from starting the engine to the first window's tab having loaded its start address
// (engine start, window, tab, engine browser, load), against headless Chromium's own cold start
// plus one load of the same page over DevTools (start the browser, open a target, wait until
// the document has loaded). Goal: at most 1.3 times.
//
// New tab: from asking for a new tab to its page having loaded, in a running window, against
// opening a DevTools target for the same page through the engine layer and waiting for its load.
// Goal: at most 1.2 times.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/adblock/ad_blocker.h"
#include "core/cdp/session.h"
#include "platform/json/json.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace mac = orbitnest::mac;
namespace testing = orbitnest::testing;
namespace cef = orbitnest::cef;
namespace json = orbitnest::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Times four ways to a loaded page, in two pairs: a cold start, and a page opened in a running
// engine, each done by the browser and by a plainer reference. A round asks one local server for a
// URL of its own, polls until that page counts as loaded, records the time by hand and only then
// closes what it opened. The server is made on first use and is not destroyed; its fallback page
// is marked no-store, so a load is not answered from the cache.
testing::HttpTestServer& server() {
  static testing::HttpTestServer* instance = [] {
    auto* made = new testing::HttpTestServer;
    made->set_fallback([](const testing::RecordedRequest& request) {
      auto response = testing::ScriptedResponse::text(
          "<!doctype html><title>" + request.path() + "</title><p>" + std::string(4000, 'x'));
      response.headers = {{"content-type", "text/html"}, {"cache-control", "no-store"}};
      return response;
    });
    return made;
  }();
  return *instance;
}

// The round number keeps the URL apart from those of earlier rounds, so a page left from before
// cannot satisfy a wait: round 3 of "tab" is /tab?round=3.
std::string page_url(const char* name, int round) {
  return server().url("/" + std::string(name) + "?round=" + std::to_string(round));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits until the window's active tab shows `url` loaded in its own browser.
bool wait_active_tab_loaded(mac::WindowId window_id, const std::string& url) {
  return testing::run_loop_until(
      [&] {
        auto handle = mac::ui_for_id(window_id);
        // The window may not be there, or its state may be taken by other code at this moment; the
        // poll then tries again.
        if (!handle || handle->is_taken())
          return false;
        auto ui = handle->take();
        const auto* tab = ui->store.active_tab();
        // The address and the loading flag alone could match a tab whose browser has not been made
        // yet, so an entry in tab_browsers is required too.
        return tab && tab->url == url && !tab->loading &&
               ui->tab_browsers.contains(tab->id);
      },
      60s);
}

// Clears what an earlier round or benchmark left in process-wide state. The blocker and the
// privacy settings are assigned last, so that a reset cannot undo them.
void start_ui_statics() {
  mac::reset_ui_statics_for_testing();
  mac::reset_app_stores_for_testing();
  orbitnest::appkit::NSApplication::shared().reset_for_testing();
  mac::SHARED_ADBLOCKER = std::make_shared<orbitnest::adblock::AdBlocker>();
  mac::SHARED_PRIVACY = mac::shared_privacy_cfg();
}

// Runs the loop after asking for the closes, until no window is left or 20 s have passed.
void close_windows() {
  for (const auto id : mac::all_window_ids())
    mac::close_window_by_id(id);
  testing::run_loop_until([] { return mac::no_windows_open(); }, 20s);
}

void BM_HeadlessChromiumColdStartAndOneLoad(benchmark::State& bench) {
  int round = 0;
  for (auto _ : bench) {
    const std::string url = page_url("cold", ++round);
    const auto start = Clock::now();
    auto chromium = testing::HeadlessChromium::start();
    if (!chromium) {
      bench.SkipWithError("headless Chromium did not start");
      break;
    }
    auto browser = orbitnest::cdp::CdpSession::connect((*chromium)->browser_ws_url());
    if (!browser) {
      bench.SkipWithError("no DevTools connection");
      break;
    }
    auto target = browser->call("Target.createTarget", {{"url", url}});
    if (!target) {
      bench.SkipWithError("no target");
      break;
    }
    const std::string page_ws = "ws://127.0.0.1:" + std::to_string((*chromium)->port()) +
                                "/devtools/page/" + (*target)["targetId"].get<std::string>();
    auto page = orbitnest::cdp::CdpSession::connect(page_ws);
    bool loaded = false;
    while (page && !loaded && seconds_since(start) < 60) {
      auto state = page->call("Runtime.evaluate",
                              {{"expression", "location.href + ' ' + document.readyState"},
                               {"returnByValue", true}});
      // A new target can first report about:blank as complete, so the address must match as well
      // as the state. If the page connection failed, the loop never runs and the round counts as
      // not loaded.
      loaded = state && (*state)["result"]["value"] == url + " complete";
      if (!loaded)
        std::this_thread::sleep_for(2ms);
    }
    bench.SetIterationTime(seconds_since(start));
    if (!loaded)
      bench.SkipWithError("the page did not load");
    (*chromium)->kill();
  }
}

void BM_BrowserStartToFirstPageLoaded(benchmark::State& bench) {
  int round = 0;
  for (auto _ : bench) {
    testing::TempDir home;
    orbitnest::user_dirs::ScopedHomeOverride override_home(home.path());
    start_ui_statics();
    const std::string url = page_url("start", ++round);
    const auto start = Clock::now();
    if (!cef::initialize(cef::MainArgs{{"orbitnest"}}, cef::Settings{.no_sandbox = true},
                         nullptr)) {
      bench.SkipWithError("the engine did not start");
      break;
    }
    mac::create_browser_window(false, url, true);
    const bool loaded = wait_active_tab_loaded(mac::ACTIVE_WINDOW_ID, url);
    bench.SetIterationTime(seconds_since(start));
    if (!loaded)
      bench.SkipWithError("the start address did not load");
    // CEF needs its browsers closed before shutdown, so the windows go first. Both steps fall
    // outside the recorded time.
    close_windows();
    cef::shutdown();
  }
}

void BM_DevToolsTargetToPageLoaded(benchmark::State& bench) {
  testing::ensure_engine_running();
  int round = 0;
  for (auto _ : bench) {
    // A new client each round starts with no recorded events, so a "loading false" from an earlier
    // page cannot end this wait.
    auto client = std::make_shared<testing::EngineTestClient>();
    const std::string url = page_url("target", ++round);
    const auto start = Clock::now();
    cef::WindowInfo info;
    info.width = 1140;
    info.height = 810;
    cef::BrowserHost::create_browser(info, client, url, {}, nullptr);
    const bool loaded = testing::run_loop_until(
        [&] { return !client->events_starting("loading false").empty(); }, 60s);
    bench.SetIterationTime(seconds_since(start));
    if (!loaded)
      bench.SkipWithError("the page did not load");
    // Passing true forces the close, so the page cannot hold it up. The wait then needs a
    // before_close event for each of the client's browsers, which keeps this teardown out of the
    // next round's time.
    for (const auto& browser : client->browsers())
      browser->get_host()->close_browser(true);
    testing::run_loop_until(
        [&] { return client->events_starting("before_close").size() >= client->browsers().size(); },
        20s);
  }
}

// The window and its first page are opened before the loop, so a round times only a tab added to a
// running window. That first tab is not closed between rounds, so closing the round's tab does not
// leave the window empty.
void BM_NewTabToPageLoaded(benchmark::State& bench) {
  testing::ensure_engine_running();
  testing::TempDir home;
  orbitnest::user_dirs::ScopedHomeOverride override_home(home.path());
  start_ui_statics();
  mac::create_browser_window(false, page_url("first", 0), true);
  const mac::WindowId window_id = mac::ACTIVE_WINDOW_ID;
  wait_active_tab_loaded(window_id, page_url("first", 0));
  int round = 0;
  for (auto _ : bench) {
    const std::string url = page_url("tab", ++round);
    const auto start = Clock::now();
    mac::open_url_in_new_tab(url, false);
    const bool loaded = wait_active_tab_loaded(window_id, url);
    bench.SetIterationTime(seconds_since(start));
    if (!loaded)
      bench.SkipWithError("the new tab did not load");
    // The wait above looks at the active tab, so once it succeeds the active id is the new tab's.
    // The block ends the take before close_tab is called.
    std::uint64_t tab = 0;
    {
      auto ui = mac::ui_for_id(window_id)->take();
      tab = ui->store.active_tab_id().value_or(0);
    }
    mac::close_tab(tab);
    testing::run_loop_until(
        [&] { return mac::ui_for_id(window_id)->take()->store.tab(tab) == nullptr; }, 20s);
  }
  close_windows();
}

}  // namespace

// Manual time counts only what SetIterationTime was given, not the teardown. The fixed count stops
// the library from choosing its own, which could mean many slow starts.
BENCHMARK(BM_HeadlessChromiumColdStartAndOneLoad)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
// This benchmark starts and shuts down the engine itself in each round, so it is registered ahead
// of the two that call ensure_engine_running and leave the engine up; by default benchmarks run in
// registration order.
BENCHMARK(BM_BrowserStartToFirstPageLoaded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_DevToolsTargetToPageLoaded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_NewTabToPageLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
