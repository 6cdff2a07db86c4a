#pragma once

// Number reading and writing shared by arithmetic, unit and currency answers.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orbitnest::omnibar_calc {

// A number as typed: white space around it, "," and "_" anywhere (digit grouping, never a
// decimal separator: "1,2" is 12), an optional sign, at most one point ("5." and ".5" are
// fine) and an optional exponent ("1e3"). Only finite values.
std::optional<double> parse_number_token(std::string_view text);

struct FormattedNumber {
  // With "," grouping the integer digits: "-1,234.5".
  std::string display;
  // Without grouping: "-1234.5".
  std::string plain;
};

// At most `max_decimals` decimals, trailing zeros and a bare point dropped; values within 1e-9
// of a whole number (below 1e13) are written as that whole number, and tiny values as "0".
FormattedNumber format_number(double value, unsigned max_decimals);

// The text before and after the first occurrence of `lower_needle` (lower-case ASCII), matched
// ASCII case-insensitively; positions are those of `text`.
std::optional<std::pair<std::string_view, std::string_view>> split_once_case_insensitive(
    std::string_view text, std::string_view lower_needle);

}  // namespace orbitnest::omnibar_calc
