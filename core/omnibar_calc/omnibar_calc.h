#pragma once

// The omnibar's one calculator entry: a currency conversion, else a unit conversion, else
// arithmetic. Called on every change of the omnibar text, on the UI thread.

#include <optional>
#include <string_view>

#include "core/omnibar_calc/calc_result.h"

namespace orbitnest::omnibar_calc {

struct FxRateCache;

// Longer texts are never calculations; the cap also bounds the work per keystroke.
inline constexpr std::size_t kMaxCalcInputBytes = 200;

std::optional<CalcResult> evaluate_omnibar_calc(std::string_view text, const FxRateCache& rates);

}  // namespace orbitnest::omnibar_calc
