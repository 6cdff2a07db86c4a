#pragma once

// Omnibar currency conversion between 19 currencies over the exchange-rate table:
// "100 usd to eur", "$5 in yen", "50000 rupiah to usd".

#include <optional>
#include <string>
#include <string_view>

#include "core/omnibar_calc/calc_result.h"

namespace orbitnest::omnibar_calc {

struct FxRateCache;

// The three-letter code of a currency name, code or sign ("dollars", "EUR", "€"); none for
// anything else.
std::optional<std::string> normalize_currency_code(std::string_view text);

std::optional<CalcResult> evaluate_currency_conversion(std::string_view text,
                                                       const FxRateCache& rates);

}  // namespace orbitnest::omnibar_calc
