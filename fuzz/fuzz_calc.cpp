// Feeds arbitrary bytes to the omnibar calculator: the entry as the omnibar calls it, and the
// arithmetic and conversions without the entry's length cap, so deep nesting and long number
// runs are reached too. Any answer must be well-formed; nothing may crash or hang.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/omnibar_calc/currency.h"
#include "core/omnibar_calc/fx_rates.h"
#include "core/omnibar_calc/math_expr.h"
#include "core/omnibar_calc/number_format.h"
#include "core/omnibar_calc/omnibar_calc.h"
#include "core/omnibar_calc/unit_conversion.h"

using namespace orbitnest::omnibar_calc;

namespace {

void check(const std::optional<CalcResult>& answer) {
  if (!answer) return;
  if (answer->display_text.empty() || answer->copy_text.empty() || answer->subtitle.empty())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FxRateCache rates = FxRateCache::default_fallback();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  check(evaluate_omnibar_calc(text, rates));
  if (size <= 4096) {
    check(evaluate_math_expr(text));
    check(evaluate_unit_conversion(text));
    check(evaluate_currency_conversion(text, rates));
    if (auto value = evaluate_math_scalar_or_expr(text); value && !std::isfinite(*value))
      std::abort();
    if (auto number = parse_number_token(text)) {
      const auto formatted = format_number(*number, static_cast<unsigned>(size % 8));
      if (formatted.plain.empty() || formatted.plain == "-0") std::abort();
    }
  }
  return 0;
}
