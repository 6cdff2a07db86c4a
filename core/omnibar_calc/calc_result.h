#pragma once

// One answer of the omnibar calculator, shown as the first suggestion row and copied on Enter.

#include <cstdint>
#include <string>

namespace orbitnest::omnibar_calc {

enum class CalcKind : std::uint8_t { Arithmetic = 0, UnitConversion = 1, CurrencyConversion = 2 };

struct CalcResult {
  // "= 1,024" for arithmetic, "3.1069 mi" for units, "92 EUR" for currencies.
  std::string display_text;
  // The plain number without grouping, unit or code: what Enter copies.
  std::string copy_text;
  std::string subtitle;
  CalcKind kind = CalcKind::Arithmetic;

  friend bool operator==(const CalcResult&, const CalcResult&) = default;
};

}  // namespace orbitnest::omnibar_calc
