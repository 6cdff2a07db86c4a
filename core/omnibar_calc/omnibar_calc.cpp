/*
 * Trims the omnibar text, turns away empty, overlong and address-like input, then asks the
 * currency, unit and arithmetic evaluators in that order. The first answer wins, so arithmetic
 * sees just the text that both conversions declined.
 */
#include "core/omnibar_calc/omnibar_calc.h"

#include "core/omnibar_calc/currency.h"
#include "core/omnibar_calc/math_expr.h"
#include "core/omnibar_calc/unit_conversion.h"
#include "platform/base/text.h"

namespace orbitnest::omnibar_calc {

std::optional<CalcResult> evaluate_omnibar_calc(std::string_view input, const FxRateCache& rates) {
  const std::string_view text = text::trim(input);
  if (text.empty() || text.size() > kMaxCalcInputBytes) return std::nullopt;
  // An address is never a calculation.
  if (text.find("://") != std::string_view::npos) return std::nullopt;
  if (auto answer = evaluate_currency_conversion(text, rates)) return answer;
  if (auto answer = evaluate_unit_conversion(text)) return answer;
  return evaluate_math_expr(text);
}

}  // namespace orbitnest::omnibar_calc
