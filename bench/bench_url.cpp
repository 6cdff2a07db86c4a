// Parsing real request URLs: the 30,524 requests of the shared request set, one pass per
// iteration. Reports the time per URL; the figure to read is the median of the repetitions.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "platform/url/url.h"

namespace {

// Loads the request set once into a list of URL strings, then times the parser over the whole
// list. The gzipped file is inflated into one string, split at newlines, and each line's "url" is
// kept; lines that give none are dropped. main fills the list before the library starts, so no
// iteration pays for reading or JSON.
constexpr const char* kRequestsFile = "shield/requests/cliqz-top500-subset-30k.jsonl.gz";

std::filesystem::path requests_path() {
  return std::filesystem::path(ORBITNEST_SHARED_DATA_DIR) / kRequestsFile;
}

// A file that cannot be opened gives an empty string, which ends as an empty URL list and the
// error exit in main.
std::string read_gzip(const std::filesystem::path& path) {
  std::string text;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr)
    return text;
  char buffer[1 << 16];
  int read;
  while ((read = gzread(file, buffer, sizeof buffer)) > 0)
    text.append(buffer, read);
  gzclose(file);
  return text;
}

// One JSON object per line; the request URL is its "url".
std::vector<std::string> load_request_urls() {
  std::vector<std::string> urls;
  std::string text = read_gzip(requests_path());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty()) {
      // With exceptions off, a malformed line yields a discarded value; that is not an object, so
      // the line is skipped.
      auto record = nlohmann::json::parse(line, nullptr, false);
      if (record.is_object() && record.contains("url") && record["url"].is_string()) {
        urls.push_back(record["url"].get<std::string>());
      }
    }
    // Steps over the newline. For "ab\ncd" start goes 0, 3, 6, and 6 is past the size of 5, so the
    // loop ends.
    start = end + 1;
  }
  return urls;
}

const std::vector<std::string>& request_urls() {
  static const std::vector<std::string> urls = load_request_urls();
  return urls;
}

void BM_ParseRequestUrls(benchmark::State& state) {
  const auto& urls = request_urls();
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const auto& url : urls) {
      auto result = orbitnest::url::Url::parse(url);
      parsed += result.has_value();
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls.size()));
  // Rate and invert together give time divided by count, in seconds: 10 passes over 30,000 URLs in
  // 0.09 s are 300,000 parses, shown as 300n.
  state.counters["ns_per_url"] =
      benchmark::Counter(static_cast<double>(state.iterations() * urls.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["urls"] = static_cast<double>(urls.size());
  // The sum over the passes is brought back to one pass: 180 successes in 2 passes read as 90.
  state.counters["parsed"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseRequestUrls)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });

}  // namespace

int main(int argc, char** argv) {
  if (!std::filesystem::exists(requests_path())) {
    std::cout << "bench_url: skipped, " << requests_path().string() << " is absent\n";
    return 0;
  }
  if (request_urls().empty()) {
    std::cerr << "bench_url: no URLs read from " << requests_path().string() << "\n";
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
