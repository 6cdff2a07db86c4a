// A streamed answer arriving in the agent drawer at 200 chunks per second, on the engine layer's
// test engine: each chunk is posted by the run's sink and applied on the UI thread, which appends
// it and redraws the window with the drawer open on the streaming tab. Each iteration streams a
// whole answer of 1000 chunks; a chunk's wait is the time from its arrival (every 5 ms) to the end
// of its redraw, counting any backlog of earlier chunks. The goal is that no chunk waits more
// than 16 ms.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mac/mod/agent_launch.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "platform/cef/testing/test_engine.h"
#include "platform/user_dirs/user_dirs.h"

namespace {

namespace mac = orbitnest::mac;
namespace agent = orbitnest::agent;
using Clock = std::chrono::steady_clock;

constexpr int kChunks = 1000;
constexpr double kArrivalSeconds = 1.0 / 200;

void BM_StreamedAnswerIntoTheDrawer(benchmark::State& bench) {
  const char* base = std::getenv("TMPDIR");
  std::string folder_template =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orbitnest-bench-drawer-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(folder_template.data());
  {
    orbitnest::cef::testing::TestEngine engine;
    orbitnest::user_dirs::ScopedHomeOverride override_home(home);
    // The run stays in the benchmark: only its sink is used.
    std::vector<agent::AgentEventSink> sinks;
    mac::set_agent_run_starter_for_testing([&](agent::AgentRunRequest, agent::AgentEventSink sink) {
      sinks.push_back(sink);
      auto channel = agent::make_command_channel();
      return agent::AgentHandle(std::move(channel.first), std::make_shared<std::atomic<bool>>(false));
    });
    mac::create_browser_window(false, std::nullopt, false);
    const mac::WindowId id = mac::all_window_ids().at(0);
    std::uint64_t tab = 0;
    {
      auto ui = mac::ui_for_id(id)->take();
      for (int i = 0; i < 20; ++i)
        tab = ui->store.create_tab(ui->store.active_space_id, "https://site" + std::to_string(i) + ".example/", true);
      ui->store.agent_drawer_open = true;
      ui->relayout();
    }
    engine.run_until_idle();

    std::vector<double> waits;
    std::vector<double> services;
    for (auto _ : bench) {
      mac::launch_agent_task(agent::AgentMode::Ask, "Summarise the page in detail");
      const agent::AgentEventSink sink = sinks.back();
      double busy_until = 0;  // seconds since the stream began
      double iteration = 0;
      const auto stream_start = Clock::now();
      for (int i = 0; i < kChunks; ++i) {
        const auto start = Clock::now();
        sink(agent::TabAgentEvent{tab, agent::AgentEvent{agent::AgentEvent::AnswerChunk{"word by word, chunk "}}});
        engine.run_until_idle();
        const double service = std::chrono::duration<double>(Clock::now() - start).count();
        const double arrival = i * kArrivalSeconds;
        const double begins = std::max(arrival, busy_until);
        busy_until = begins + service;
        waits.push_back(busy_until - arrival);
        services.push_back(service);
        iteration += service;
      }
      (void)stream_start;
      sink(agent::TabAgentEvent{tab, agent::AgentEvent{agent::AgentEvent::AnswerDone{"done"}}});
      engine.run_until_idle();
      bench.SetIterationTime(iteration / kChunks);
    }
    if (!waits.empty()) {
      std::sort(services.begin(), services.end());
      bench.counters["max_wait_ms"] = *std::max_element(waits.begin(), waits.end()) * 1000;
      bench.counters["median_chunk_ms"] = services[services.size() / 2] * 1000;
      bench.counters["p99_chunk_ms"] = services[services.size() * 99 / 100] * 1000;
    }
    mac::set_agent_run_starter_for_testing({});
    mac::close_window_by_id(id);
    engine.run_until_idle();
  }
  std::filesystem::remove_all(home);
}

}  // namespace

BENCHMARK(BM_StreamedAnswerIntoTheDrawer)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

BENCHMARK_MAIN();
