// shield_check: builds the filter engine from the given list files (without the shield's
// built-in rules), decides every recorded request as the shield does, and prints how many
// decisions agree with the expected ones, then the build time, the resident memory after the
// build and the median and 99th percentile time of one decision.
//
//   shield_check easylist.txt easyprivacy.txt --requests requests.jsonl.gz --expected expected.txt
//   [--show N]   print up to N disagreeing requests

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "core/adblock/decision.h"
#include "core/adblock/recorded_requests.h"
#include "platform/filters/filters.h"

namespace {

using namespace orbitnest;
using Clock = std::chrono::steady_clock;

// Resident set size in bytes, from /proc.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * 4096;
}

int usage() {
  std::fputs("usage: shield_check LIST... --requests FILE --expected FILE [--show N]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> lists;
  std::string requests_path, expected_path;
  std::size_t show = 0;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--requests" && i + 1 < argc) {
      requests_path = argv[++i];
    } else if (argument == "--expected" && i + 1 < argc) {
      expected_path = argv[++i];
    } else if (argument == "--show" && i + 1 < argc) {
      show = std::stoul(argv[++i]);
    } else if (argument.starts_with("--")) {
      return usage();
    } else {
      lists.push_back(argument);
    }
  }
  if (lists.empty() || requests_path.empty() || expected_path.empty()) return usage();

  std::vector<std::string> texts;
  for (const std::string& path : lists) {
    auto text = adblock::read_possibly_gzipped_file(path);
    if (!text.has_value()) {
      fmt::print(stderr, "shield_check: {}\n", text.error().to_string());
      return 1;
    }
    texts.push_back(std::move(*text));
  }
  auto requests = adblock::load_recorded_requests(requests_path);
  auto expected = adblock::load_expected_decisions(expected_path);
  if (!requests.has_value() || !expected.has_value()) {
    fmt::print(stderr, "shield_check: {}\n",
               (!requests.has_value() ? requests.error() : expected.error()).to_string());
    return 1;
  }

  std::size_t resident_before = resident_bytes();
  auto build_start = Clock::now();
  filters::FilterSet set;
  for (const std::string& text : texts) set.add_list(text);
  auto engine = filters::Engine::build(std::move(set));
  double build_ms = std::chrono::duration<double, std::milli>(Clock::now() - build_start).count();
  std::size_t resident_after = resident_bytes();

  auto agreement = adblock::compare_decisions(*engine, *requests, *expected);
  if (!agreement.has_value()) {
    fmt::print(stderr, "shield_check: {}\n", agreement.error().to_string());
    return 1;
  }
  fmt::print("filters: {}\n", engine->filter_count());
  fmt::print("agreement: {} of {} requests ({} checked; blocked {}, expected blocked {})\n", agreement->agreed,
             agreement->requests, agreement->checked, agreement->blocked, agreement->expected_blocked);
  for (std::size_t i = 0; i < std::min(show, agreement->disagreements.size()); ++i) {
    std::size_t line = agreement->disagreements[i];
    const auto& request = (*requests)[line];
    auto made = filters::Request::make(request.url, adblock::request_source(request.url, request.frame_url),
                                       request.type, "GET");
    filters::CheckResult answer = made.has_value() ? engine->check(*made) : filters::CheckResult{};
    fmt::print("  line {} expected {}: {} {} from {} [filter {}] [exception {}]\n", line + 1, (*expected)[line],
               request.type, request.url, request.frame_url, answer.filter.value_or("-"),
               answer.exception.value_or("-"));
  }

  // Time each checked decision several times; keep every sample for the percentiles.
  std::vector<double> samples;
  for (int round = 0; round < 5; ++round) {
    for (const auto& request : *requests) {
      if (!adblock::is_checked_request(request.url, request.type)) continue;
      auto start = Clock::now();
      bool blocked = adblock::engine_blocks(*engine, request.url, adblock::request_source(request.url, request.frame_url),
                                            request.type);
      auto elapsed = Clock::now() - start;
      asm volatile("" : : "r"(blocked));
      samples.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    }
  }
  std::sort(samples.begin(), samples.end());
  auto percentile = [&](double p) { return samples.empty() ? 0.0 : samples[static_cast<std::size_t>(p * (samples.size() - 1))]; };
  fmt::print("build: {:.1f} ms\n", build_ms);
  fmt::print("memory: {:.1f} MB resident after the build ({:.1f} MB added by it)\n", resident_after / 1048576.0,
             (resident_after > resident_before ? resident_after - resident_before : 0) / 1048576.0);
  fmt::print("decision: median {:.2f} us, p99 {:.2f} us, max {:.1f} us over {} decisions\n", percentile(0.5),
             percentile(0.99), samples.empty() ? 0.0 : samples.back(), samples.size());
  return agreement->agreed == agreement->requests ? 0 : 1;
}
