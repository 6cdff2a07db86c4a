// What a page-monitor check costs besides the network: the visible text of a large page, its
// SHA-256, and the change summary against a full 2,000-character excerpt (linear in both
// texts through a hash set of the old words).

#include <benchmark/benchmark.h>

#include <string>

#include "core/monitor/change_summary.h"
#include "core/monitor/html_text.h"
#include "core/monitor/page_snapshot.h"
#include "platform/base/text.h"

namespace {

using namespace orbitnest;

// A page of `bytes` bytes: paragraphs of words with some markup, a script and a style.
std::string make_page(std::size_t bytes) {
  std::string page = "<html><head><title>Bench &amp; page</title><style>p{color:red}</style></head><body>";
  for (std::size_t i = 0; page.size() < bytes; ++i) {
    page += "<p class=\"x\">word" + std::to_string(i % 5000) + " price " + std::to_string(i) +
            " &lt;b&gt; text &nbsp; more</p>\n";
    if (i % 100 == 0) page += "<script>var a = '<p>' + " + std::to_string(i) + ";</script>";
  }
  return page + "</body></html>";
}

void BM_VisibleText(benchmark::State& state) {
  const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(monitor::extract_visible_text_from_html(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_VisibleText)->Arg(100 << 10)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_TextHash(benchmark::State& state) {
  const std::string text = monitor::extract_visible_text_from_html(make_page(10 << 20));
  for (auto _ : state) benchmark::DoNotOptimize(monitor::compute_text_hash(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextHash)->Unit(benchmark::kMillisecond);

void BM_ChangeSummary(benchmark::State& state) {
  const std::string old_text = monitor::extract_visible_text_from_html(make_page(100 << 10));
  const std::string excerpt(text::first_chars(old_text, 2000));
  std::string new_text = monitor::extract_visible_text_from_html(make_page(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(monitor::summarize_text_diff(excerpt, new_text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * new_text.size()));
}
BENCHMARK(BM_ChangeSummary)->Arg(100 << 10)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
