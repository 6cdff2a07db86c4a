// The request filter's cost. A local page with 200 images loads in a browser whose every request
// pauses for the filter (privacy rules and the shield with the real EasyList) against the same
// page in a browser with no interception; the goal is at most 1.2 times the plain load. Each
// browser is brought to the front before its load: a page in the background has its requests
// throttled by the engine, which would measure the engine's throttling rather than the filter.
// The paired run alternates the two browsers, so that both see the same load of the machine,
// and reports the ratio of their medians with the time each paused request waited on our side
// (from the pause reaching this process to the answer written back): median and p99. Then the
// filter's own decision over 30,000 recorded requests of real sites (goal: well under a
// millisecond, so the io thread never backs up).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/cef_app/handler/ob_client.h"
#include "app/cef_app/handler/request_handler.h"
#include "core/adblock/ad_blocker.h"
#include "core/adblock/recorded_requests.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/request.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace cef = orbitnest::cef;
namespace testing = orbitnest::testing;
namespace handler = orbitnest::cef_app::handler;
using namespace std::chrono_literals;

// Remembers the browser and its latest title.
class TitleWatcher : public cef::DisplayHandler {
 public:
  void on_title_change(std::shared_ptr<cef::Browser> b, const std::string& t) override {
    browser = b;
    title = t;
  }
  std::shared_ptr<cef::Browser> browser;
  std::string title;
};

// The tab client with its request handler, its download, dialog and permission handlers, but
// no window behind it.
class FilteredClient : public handler::ObClient {
 public:
  using ObClient::ObClient;
  std::shared_ptr<cef::DisplayHandler> get_display_handler() override { return watcher; }
  std::shared_ptr<cef::LifeSpanHandler> get_life_span_handler() override { return nullptr; }
  std::shared_ptr<cef::LoadHandler> get_load_handler() override { return nullptr; }
  std::shared_ptr<TitleWatcher> watcher = std::make_shared<TitleWatcher>();
};

class PlainClient : public cef::Client {
 public:
  std::shared_ptr<cef::DisplayHandler> get_display_handler() override { return watcher; }
  std::shared_ptr<TitleWatcher> watcher = std::make_shared<TitleWatcher>();
};

struct Setup {
  std::unique_ptr<testing::TempDir> home = std::make_unique<testing::TempDir>();
  std::unique_ptr<orbitnest::user_dirs::ScopedHomeOverride> override_home =
      std::make_unique<orbitnest::user_dirs::ScopedHomeOverride>(home->path());
  testing::HttpTestServer server;
  std::shared_ptr<orbitnest::adblock::AdBlocker> shield;
  std::shared_ptr<orbitnest::privacy::SharedPrivacyConfig> privacy =
      std::make_shared<orbitnest::privacy::SharedPrivacyConfig>();
  std::shared_ptr<FilteredClient> filtered;
  std::shared_ptr<PlainClient> plain;
  int round = 0;
};

bool load_easylist() {
  auto list = orbitnest::adblock::read_possibly_gzipped_file(
      std::filesystem::path(ORBITNEST_TEST_DATA_DIR) / "shield" / "easylist-2026-08-13.txt.gz");
  if (!list)
    return false;
  std::filesystem::create_directories(*orbitnest::adblock::filter_lists_dir());
  std::ofstream(*orbitnest::adblock::filter_lists_dir() / "easylist.txt") << *list;
  return true;
}

Setup& setup() {
  static Setup* made = [] {
    auto* s = new Setup;
    if (!load_easylist())
      throw std::runtime_error("no EasyList in the test data");
    s->shield = std::make_shared<orbitnest::adblock::AdBlocker>();
    s->privacy->with_write([](orbitnest::privacy::RuntimePrivacyConfig& c) {
      c.strip_tracking_params = c.send_gpc = c.send_dnt = true;
    });
    auto image = testing::ScriptedResponse::text("GIF89a");
    image.headers = {{"content-type", "image/gif"}, {"cache-control", "no-store"}};
    s->server.set_fallback([image](const testing::RecordedRequest&) { return image; });
    std::string body = "<!doctype html><title>loading</title><body><script>let left = 200;"
                       "function one() { if (--left === 0) document.title = 'done ' + "
                       "document.visibilityState + location.search; }</script>";
    for (int i = 0; i < 200; ++i)
      body += fmt::format("<img onload='one()' onerror='one()' src='/img/{}.gif'>", i);
    body += "</body>";
    auto page = testing::ScriptedResponse::text(body);
    page.headers = {{"content-type", "text/html"}, {"cache-control", "no-store"}};
    s->server.on("/page", page);
    auto blank = testing::ScriptedResponse::text("<title>blank</title>");
    blank.headers = {{"content-type", "text/html"}};
    s->server.on("/blank", blank);
    orbitnest::appkit::NSApplication::shared().modal_script().strict = false;
    if (!cef::initialize(cef::MainArgs{{"orbitnest"}}, cef::Settings{.no_sandbox = true}, nullptr))
      throw std::runtime_error("the engine did not start");
    s->filtered = std::make_shared<FilteredClient>(s->shield, s->privacy, 1);
    s->plain = std::make_shared<PlainClient>();
    for (std::shared_ptr<cef::Client> client :
         std::vector<std::shared_ptr<cef::Client>>{s->filtered, s->plain})
      cef::BrowserHost::create_browser({.width = 1024, .height = 768}, client,
                                       s->server.url("/blank"), {}, nullptr);
    if (!testing::run_loop_until([&] { return s->filtered->watcher->browser && s->plain->watcher->browser; },
                                 60s))
      throw std::runtime_error("no browsers");
    return s;
  }();
  return *made;
}

// One load of the page in the browser, brought to the front first; its time in seconds, or
// the reason it failed.
struct Load {
  double seconds = 0;
  std::string error;
};

Load load_once(const std::shared_ptr<TitleWatcher>& watcher) {
  Setup& s = setup();
  watcher->browser->get_host()->set_focus(true);
  const std::string query = fmt::format("?round={}", ++s.round);
  const auto start = std::chrono::steady_clock::now();
  watcher->browser->get_main_frame()->load_url(s.server.url("/page" + query));
  const bool done = testing::run_loop_until([&] { return watcher->title.ends_with(query); }, 60s);
  const auto end = std::chrono::steady_clock::now();
  if (!done)
    return {0, "the page did not finish"};
  if (watcher->title != "done visible" + query)
    return {0, "the page loaded in the background: " + watcher->title};
  return {std::chrono::duration<double>(end - start).count(), {}};
}

void load_page(benchmark::State& bench, const std::shared_ptr<TitleWatcher>& watcher) {
  for (auto _ : bench) {
    const Load load = load_once(watcher);
    if (!load.error.empty()) {
      bench.SkipWithError(load.error.c_str());
      return;
    }
    bench.SetIterationTime(load.seconds);
  }
}

void BM_Page200ImagesFiltered(benchmark::State& bench) { load_page(bench, setup().filtered->watcher); }
void BM_Page200ImagesNoInterception(benchmark::State& bench) { load_page(bench, setup().plain->watcher); }

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile_99(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() * 99 / 100];
}

// Both loads in turn, the order swapped every round; the iteration time is the filtered load's.
void BM_Page200ImagesFilteredOverPlain(benchmark::State& bench) {
  Setup& s = setup();
  std::vector<double> plain, filtered;
  auto answers = std::make_shared<std::vector<double>>();
  auto answers_mutex = std::make_shared<std::mutex>();
  cef::set_request_answer_observer([answers, answers_mutex](std::chrono::nanoseconds waited) {
    std::lock_guard lock(*answers_mutex);
    answers->push_back(std::chrono::duration<double, std::micro>(waited).count());
  });
  bool plain_first = true;
  for (auto _ : bench) {
    Load first = load_once(plain_first ? s.plain->watcher : s.filtered->watcher);
    Load second = load_once(plain_first ? s.filtered->watcher : s.plain->watcher);
    const Load& plain_load = plain_first ? first : second;
    const Load& filtered_load = plain_first ? second : first;
    plain_first = !plain_first;
    if (!plain_load.error.empty() || !filtered_load.error.empty()) {
      bench.SkipWithError((plain_load.error + filtered_load.error).c_str());
      break;
    }
    plain.push_back(plain_load.seconds * 1000);
    filtered.push_back(filtered_load.seconds * 1000);
    bench.SetIterationTime(filtered_load.seconds);
  }
  cef::set_request_answer_observer(nullptr);
  bench.counters["plain_ms"] = median(plain);
  bench.counters["filtered_ms"] = median(filtered);
  bench.counters["ratio"] = median(plain) > 0 ? median(filtered) / median(plain) : 0;
  std::lock_guard lock(*answers_mutex);
  bench.counters["answer_median_us"] = median(*answers);
  bench.counters["answer_p99_us"] = percentile_99(*answers);
}

// Our share of one paused request: the resource-request handler's decision, as the engine layer
// calls it for every request (privacy rules, headers, the shield with EasyList).
void BM_FilterDecisionPerRequest(benchmark::State& bench) {
  Setup& s = setup();
  struct Recorded {
    std::string url, frame;
    cef::ResourceType type;
  };
  std::vector<Recorded> requests;
  auto text = orbitnest::adblock::read_possibly_gzipped_file(
      std::filesystem::path(ORBITNEST_TEST_DATA_DIR) / "shield" / "requests-top500-30k.jsonl.gz");
  if (!text) {
    bench.SkipWithError("no recorded requests");
    return;
  }
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto row = nlohmann::json::parse(line, nullptr, false);
    if (row.is_discarded())
      continue;
    const std::string cpt = row.value("cpt", "");
    const cef::ResourceType type = cpt == "document"   ? cef::ResourceType::main_frame
                                   : cpt == "script"   ? cef::ResourceType::script
                                   : cpt == "image"    ? cef::ResourceType::image
                                   : cpt == "stylesheet" ? cef::ResourceType::stylesheet
                                   : cpt == "xhr"      ? cef::ResourceType::xhr
                                   : cpt == "subdocument" ? cef::ResourceType::sub_frame
                                                       : cef::ResourceType::sub_resource;
    requests.push_back({row.value("url", ""), row.value("frameUrl", ""), type});
  }
  std::vector<double> nanos;
  nanos.reserve(requests.size() * 3);
  std::size_t i = 0;
  for (auto _ : bench) {
    const Recorded& r = requests[i++ % requests.size()];
    const auto start = std::chrono::steady_clock::now();
    cef::Request request(r.url, "GET", {{"Accept", "*/*"}}, r.type, i);
    benchmark::DoNotOptimize(handler::filter_request(*s.shield, *s.privacy, 1, request, r.frame));
    const auto end = std::chrono::steady_clock::now();
    nanos.push_back(std::chrono::duration<double, std::nano>(end - start).count());
  }
  std::sort(nanos.begin(), nanos.end());
  if (!nanos.empty()) {
    bench.counters["median_us"] = nanos[nanos.size() / 2] / 1000;
    bench.counters["p99_us"] = nanos[nanos.size() * 99 / 100] / 1000;
  }
}

}  // namespace

BENCHMARK(BM_Page200ImagesNoInterception)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Page200ImagesFiltered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Page200ImagesFilteredOverPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FilterDecisionPerRequest)->Unit(benchmark::kMicrosecond)->Iterations(90'000);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& watcher : {setup().filtered->watcher, setup().plain->watcher})
    if (watcher->browser)
      watcher->browser->get_host()->close_browser(true);
  testing::run_loop_for(500ms);
  cef::shutdown();
  return 0;
}
