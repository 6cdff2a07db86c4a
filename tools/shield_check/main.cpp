// shield_check: builds the filter engine from the given list files (without the shield's
// built-in rules), decides every recorded request as the shield does, and prints how many
// decisions agree with the expected ones, then the build time, the resident memory after the
// build and the median and 99th percentile time of one decision.
//
//   shield_check easylist.txt easyprivacy.txt --requests requests.jsonl.gz --expected expected.txt
//   [--show N]   print up to N disagreeing requests

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "core/adblock/decision.h"
#include "core/adblock/recorded_requests.h"
#include "core/adblock/shield_figures.h"
#include "platform/filters/filters.h"

namespace {

using namespace orbitnest;

// Returns the exit status for a bad command line, 2, so that a caller can tell it from the 1 that
// main gives for a failed load or comparison and for disagreeing decisions.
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
    // An option takes the next argument as its value, and the pre-increment skips that value in
    // the loop. As the last argument it has no value, fails the bounds test and falls through to
    // the usage branch below. A repeated option keeps its last value.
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
  // At least one list and both paths are required; --show may be left out, and then 0
  // disagreements are printed.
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
  // Both files are loaded before either result is tested, so when both fail only the error for the
  // requests is printed.
  if (!requests.has_value() || !expected.has_value()) {
    fmt::print(stderr, "shield_check: {}\n",
               (!requests.has_value() ? requests.error() : expected.error()).to_string());
    return 1;
  }

  // Measured before this function builds its own engine, so that engine is not yet in memory while
  // the resident size is taken. The texts are needed again just below.
  adblock::ShieldFigures figures = adblock::measure_shield(texts, *requests, 5);
  filters::FilterSet set;
  for (const std::string& text : texts) set.add_list(text);
  auto engine = filters::Engine::build(std::move(set));

  auto agreement = adblock::compare_decisions(*engine, *requests, *expected);
  if (!agreement.has_value()) {
    fmt::print(stderr, "shield_check: {}\n", agreement.error().to_string());
    return 1;
  }
  fmt::print("filters: {}\n", engine->filter_count());
  fmt::print("agreement: {} of {} requests ({} checked; blocked {}, expected blocked {})\n", agreement->agreed,
             agreement->requests, agreement->checked, agreement->blocked, agreement->expected_blocked);
  // The smaller of the two bounds the loop: with --show 10 and 3 disagreements, 3 are printed.
  for (std::size_t i = 0; i < std::min(show, agreement->disagreements.size()); ++i) {
    std::size_t line = agreement->disagreements[i];
    const auto& request = (*requests)[line];
    // The comparison leaves only indexes into the requests, so each one is decided again here to
    // learn which filter or exception answered.
    auto made = filters::Request::make(request.url, adblock::request_source(request.url, request.frame_url),
                                       request.type, "GET");
    filters::CheckResult answer = made.has_value() ? engine->check(*made) : filters::CheckResult{};
    fmt::print("  line {} expected {}: {} {} from {} [filter {}] [exception {}]\n", line + 1, (*expected)[line],
               request.type, request.url, request.frame_url, answer.filter.value_or("-"),
               answer.exception.value_or("-"));
  }

  fmt::print("build: {:.1f} ms\n", figures.build_ms);
  fmt::print("memory: {:.1f} MB resident added by the build ({:.1f} MB before freed build memory was returned)\n",
             figures.resident_mb_added, figures.resident_mb_added_untrimmed);
  fmt::print("decision: median {:.2f} us, p99 {:.2f} us, max {:.1f} us over {} timed decisions\n", figures.median_us,
             figures.p99_us, figures.max_us, figures.decisions);
  // Success needs agreement on the full request count, not just on the checked ones: 99 of 100
  // gives 1.
  return agreement->agreed == agreement->requests ? 0 : 1;
}
