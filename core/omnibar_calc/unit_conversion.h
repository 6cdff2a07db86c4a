#pragma once

// Omnibar unit conversion in six dimensions ("5 km to mi", "98.6 °F -> °C"), and the two
// splitting steps that the currency conversion shares with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/omnibar_calc/calc_result.h"

namespace orbitnest::omnibar_calc {

enum class UnitDimension : std::uint8_t {
  Length = 0,       // base: metre
  Mass = 1,         // base: gram
  Temperature = 2,  // converted by formula, not by factor
  DataSize = 3,     // base: byte
  Time = 4,         // base: second
  Speed = 5,        // base: metre per second
};

struct Unit {
  std::string_view label;  // "km", "KiB", "C" (answers add the degree sign to C and F)
  double factor = 1;       // to the dimension's base unit
  UnitDimension dimension = UnitDimension::Length;
};

// The unit of a name as typed ("km", "Kilometers", "°C"); none for anything else.
std::optional<Unit> lookup_unit(std::string_view name);

// "5 km to mi" -> ("5 km", "mi"): the first of " to ", " in ", " -> ", " = " that leaves two
// non-empty halves.
std::optional<std::pair<std::string, std::string>> split_conversion_query(std::string_view text);

// "5km" -> (5, "km"); "$1,000.50" -> (1000.5, "USD"); "rp 5000" -> (5000, "IDR").
std::optional<std::pair<double, std::string_view>> split_amount_and_label(std::string_view text);

std::optional<CalcResult> evaluate_unit_conversion(std::string_view text);

}  // namespace orbitnest::omnibar_calc
