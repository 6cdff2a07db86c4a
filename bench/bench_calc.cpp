// The omnibar calculator runs on every keystroke on the UI thread: time per evaluation for
// typical inputs, for text that is no calculation (the common case while typing an address),
// and for the worst inputs the 200-byte cap lets through.

#include <benchmark/benchmark.h>

#include <string>

#include "core/omnibar_calc/fx_rates.h"
#include "core/omnibar_calc/omnibar_calc.h"

namespace {

using orbitnest::omnibar_calc::evaluate_omnibar_calc;
using orbitnest::omnibar_calc::FxRateCache;

void run(benchmark::State& state, const std::string& text) {
  const FxRateCache rates;
  for (auto _ : state) benchmark::DoNotOptimize(evaluate_omnibar_calc(text, rates));
}

void BM_Arithmetic(benchmark::State& state) { run(state, "(1,250.5 + 3^2) * 4 / 7"); }
void BM_UnitConversion(benchmark::State& state) { run(state, "98.6 \u00b0F -> \u00b0C"); }
void BM_CurrencyConversion(benchmark::State& state) { run(state, "$1,000 in yen"); }
void BM_NotACalculation(benchmark::State& state) { run(state, "news.ycombinator.com/item?id=42"); }
void BM_WorstCaseNesting(benchmark::State& state) {
  run(state, "1 + " + std::string(12, '(') + "1" + std::string(12, ')') + std::string(170, '-'));
}
void BM_WorstCaseLongSum(benchmark::State& state) {
  std::string sum = "1";
  while (sum.size() < 199) sum += "+1";
  run(state, sum);
}

BENCHMARK(BM_Arithmetic);
BENCHMARK(BM_UnitConversion);
BENCHMARK(BM_CurrencyConversion);
BENCHMARK(BM_NotACalculation);
BENCHMARK(BM_WorstCaseNesting);
BENCHMARK(BM_WorstCaseLongSum);

}  // namespace

BENCHMARK_MAIN();
