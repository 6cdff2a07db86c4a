/*
 * Turns text such as "100 usd to eur" into a converted amount by finding both currencies in a
 * fixed table of spellings and going through the dollar rates of the cache passed in. Any step
 * that fails yields no answer, so the caller gets a complete result or nothing. The rates are only
 * read here, never fetched or changed.
 */
#include "core/omnibar_calc/currency.h"

#include <array>
#include <cmath>

#include "core/omnibar_calc/fx_rates.h"
#include "core/omnibar_calc/number_format.h"
#include "core/omnibar_calc/unit_conversion.h"
#include "platform/base/text.h"

namespace orbitnest::omnibar_calc {
namespace {

struct CurrencyNames {
  std::string_view code;
  // Lower-case spellings and signs; unused slots stay empty.
  std::array<std::string_view, 5> names;
};

// The codes must match the upper-case keys of FxRateCache::rates. The spellings must be lower
// case, because the lookup lowers the typed text and then compares exactly.
constexpr std::array<CurrencyNames, 19> kCurrencies{{
    {"USD", {"usd", "us$", "$", "dollar", "dollars"}},
    {"EUR", {"eur", "\u20ac", "euro", "euros"}},
    {"GBP", {"gbp", "\u00a3", "pound", "pounds"}},
    {"JPY", {"jpy", "yen", "\u00a5"}},
    {"IDR", {"idr", "rp", "rupiah"}},
    {"SGD", {"sgd", "s$"}},
    {"AUD", {"aud", "a$"}},
    {"CAD", {"cad", "c$"}},
    {"CHF", {"chf"}},
    {"CNY", {"cny", "rmb", "yuan"}},
    {"HKD", {"hkd", "hk$"}},
    {"KRW", {"krw", "won"}},
    {"MYR", {"myr", "rm", "ringgit"}},
    {"THB", {"thb", "baht"}},
    {"INR", {"inr", "rupee", "rupees"}},
    {"PHP", {"php", "peso", "pesos"}},
    {"VND", {"vnd", "dong"}},
    {"NZD", {"nzd", "nz$"}},
    {"TWD", {"twd", "nt$"}},
}};

// Currencies whose amounts are written without decimals.
bool has_no_minor_unit(std::string_view code) {
  return code == "IDR" || code == "JPY" || code == "KRW" || code == "VND";
}

// The test is written as !(rate > 0) so that NaN is refused along with zero and negative rates;
// the source rate becomes a divisor.
std::optional<double> usable_rate(const FxRateCache& rates, const std::string& code) {
  const auto found = rates.rates.find(code);
  if (found == rates.rates.end() || !(found->second > 0)) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<std::string> normalize_currency_code(std::string_view text) {
  const std::string lower = text::to_ascii_lower(text::trim(text));
  if (lower.empty()) return std::nullopt;
  for (const auto& currency : kCurrencies) {
    for (std::string_view name : currency.names) {
      if (!name.empty() && lower == name) return std::string(currency.code);
    }
  }
  return std::nullopt;
}

std::optional<CalcResult> evaluate_currency_conversion(std::string_view text,
                                                       const FxRateCache& rates) {
  const auto query = split_conversion_query(text);
  if (!query) return std::nullopt;
  const auto amount = split_amount_and_label(query->first);
  if (!amount) return std::nullopt;
  const auto from = normalize_currency_code(amount->second);
  const auto to = normalize_currency_code(query->second);
  if (!from || !to) return std::nullopt;
  const auto from_rate = usable_rate(rates, *from);
  const auto to_rate = usable_rate(rates, *to);
  if (!from_rate || !to_rate) return std::nullopt;

  // Rates are units per dollar, so the division gives dollars and the multiplication the target:
  // 100 USD to EUR at 0.92 is 100 / 1 * 0.92, shown as "92 EUR".
  const double value = amount->first / *from_rate * *to_rate;
  if (!std::isfinite(value)) return std::nullopt;

  const auto formatted = format_number(value, has_no_minor_unit(*to) ? 0 : 2);
  // A zero stamp marks the built-in table, whose subtitle takes this fixed wording instead of the
  // cache's label.
  const std::string source =
      rates.updated_unix_secs != 0 ? rates.source_label : std::string("offline reference");
  return CalcResult{formatted.display + " " + *to, formatted.plain,
                    "FX " + source + " | Enter to copy", CalcKind::CurrencyConversion};
}

}  // namespace orbitnest::omnibar_calc
