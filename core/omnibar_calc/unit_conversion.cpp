/*
 * Answers text such as "5 km to mi" in stages: split at a separator, split the left half into
 * amount and label, look both names up in one table, then convert through the dimension's base
 * unit. Temperatures go through Celsius by formula, because their scales have different zero
 * points. A stage that fails gives an empty optional, which the evaluator passes on as no answer.
 * The table is the one piece of shared state, and it is constant.
 */
#include "core/omnibar_calc/unit_conversion.h"

#include <array>
#include <cmath>

#include "core/omnibar_calc/number_format.h"
#include "platform/base/text.h"

namespace orbitnest::omnibar_calc {
namespace {

using D = UnitDimension;

struct UnitRow {
  Unit unit;
  // The accepted spellings after trimming and lower-casing; unused slots stay empty.
  std::array<std::string_view, 5> names;
};

// Built on the first call and kept until the program ends. Lookup returns the first row that
// matches, so a spelling must stand in one row only. The array size has to follow the rows: a
// surplus row does not compile, and a missing one leaves a blank unit at the end.
const std::array<UnitRow, 36>& unit_table() {
  static const std::array<UnitRow, 36> table{{
      {{"m", 1, D::Length}, {"m", "meter", "meters"}},
      {{"mm", 0.001, D::Length}, {"mm", "millimeter", "millimeters"}},
      {{"cm", 0.01, D::Length}, {"cm", "centimeter", "centimeters"}},
      {{"km", 1000, D::Length}, {"km", "kilometer", "kilometers"}},
      {{"in", 0.0254, D::Length}, {"in", "inch", "inches"}},
      {{"ft", 0.3048, D::Length}, {"ft", "foot", "feet"}},
      {{"yd", 0.9144, D::Length}, {"yd", "yard", "yards"}},
      {{"mi", 1609.344, D::Length}, {"mi", "mile", "miles"}},
      {{"g", 1, D::Mass}, {"g", "gram", "grams"}},
      {{"mg", 0.001, D::Mass}, {"mg", "milligram", "milligrams"}},
      {{"kg", 1000, D::Mass}, {"kg", "kilogram", "kilograms"}},
      {{"oz", 28.349523125, D::Mass}, {"oz", "ounce", "ounces"}},
      {{"lb", 453.59237, D::Mass}, {"lb", "lbs", "pound", "pounds"}},
      {{"t", 1000000, D::Mass}, {"ton", "tonne", "tonnes"}},
      {{"C", 1, D::Temperature}, {"c", "degc", "celsius"}},
      {{"F", 1, D::Temperature}, {"f", "degf", "fahrenheit"}},
      {{"K", 1, D::Temperature}, {"k", "kelvin"}},
      {{"B", 1, D::DataSize}, {"b", "byte", "bytes"}},
      {{"KB", 1e3, D::DataSize}, {"kb"}},
      {{"MB", 1e6, D::DataSize}, {"mb"}},
      {{"GB", 1e9, D::DataSize}, {"gb"}},
      {{"TB", 1e12, D::DataSize}, {"tb"}},
      {{"KiB", 1024.0, D::DataSize}, {"kib"}},
      {{"MiB", 1048576.0, D::DataSize}, {"mib"}},
      {{"GiB", 1073741824.0, D::DataSize}, {"gib"}},
      {{"TiB", 1099511627776.0, D::DataSize}, {"tib"}},
      {{"s", 1, D::Time}, {"s", "sec", "secs", "second", "seconds"}},
      {{"ms", 0.001, D::Time}, {"ms", "millisecond", "milliseconds"}},
      {{"min", 60, D::Time}, {"min", "mins", "minute", "minutes"}},
      {{"hr", 3600, D::Time}, {"h", "hr", "hrs", "hour", "hours"}},
      {{"day", 86400, D::Time}, {"d", "day", "days"}},
      {{"wk", 604800, D::Time}, {"wk", "wks", "week", "weeks"}},
      {{"m/s", 1, D::Speed}, {"m/s", "mps"}},
      {{"km/h", 1 / 3.6, D::Speed}, {"kmh", "kph", "km/h"}},
      {{"mph", 0.44704, D::Speed}, {"mph"}},
      // The knot's customary ten-digit value, not 1852 / 3600.
      {{"kt", 0.5144444444, D::Speed}, {"kt", "kts", "knot", "knots"}},
  }};
  return table;
}

constexpr std::string_view kDegreeSign = "\u00b0";

// ASCII digits only. Unlike std::isdigit, this is independent of the locale and defined for
// negative char values, which the bytes of UTF-8 text can be.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The label picks the formula, and a label other than K or F counts as Celsius, so call this for
// temperature units only. 98.6 F gives (98.6 - 32) * 5 / 9 = 37.
double to_celsius(double amount, std::string_view label) {
  if (label == "K") return amount - 273.15;
  if (label == "F") return (amount - 32.0) * 5.0 / 9.0;
  return amount;
}

// The inverse of to_celsius(), with the same labels: 37 becomes 37 * 9 / 5 + 32 = 98.6 for F.
double from_celsius(double celsius, std::string_view label) {
  if (label == "K") return celsius + 273.15;
  if (label == "F") return celsius * 9.0 / 5.0 + 32.0;
  return celsius;
}

}  // namespace

// For "°C" the sign is stripped by its byte length, "C" is lowered to "c", and the Celsius row
// matches. The returned copy's label views a string literal, so it stays valid after the call.
std::optional<Unit> lookup_unit(std::string_view name) {
  std::string_view trimmed = text::trim(name);
  while (trimmed.starts_with(kDegreeSign)) trimmed.remove_prefix(kDegreeSign.size());
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = text::to_ascii_lower(trimmed);
  for (const auto& row : unit_table()) {
    for (std::string_view accepted : row.names) {
      if (!accepted.empty() && lower == accepted) return row.unit;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> split_conversion_query(std::string_view text) {
  // Priority follows this list, not the position in the text. "5 in to cm" has to split at " to "
  // into "5 in" and "cm"; trying " in " first would give "5" and "to cm". The spaces belong to the
  // separators, so letters inside a word do not split it.
  for (std::string_view separator : {" to ", " in ", " -> ", " = "}) {
    auto halves = split_once_case_insensitive(text, separator);
    if (!halves) continue;
    const auto from = text::trim(halves->first);
    const auto to = text::trim(halves->second);
    // A separator that leaves an empty half does not end the search; the next one is tried. The
    // halves are copied into strings, so the result does not depend on the caller's text.
    if (!from.empty() && !to.empty()) return std::pair(std::string(from), std::string(to));
  }
  return std::nullopt;
}

// Tries a leading currency sign, then "rp", then a number followed by a label. In the last case
// the label is a view into the caller's text, which must outlive the result.
std::optional<std::pair<double, std::string_view>> split_amount_and_label(std::string_view input) {
  const std::string_view text = text::trim(input);
  if (text.empty()) return std::nullopt;

  static constexpr std::pair<std::string_view, std::string_view> kSigns[] = {
      {"$", "USD"}, {"\u20ac", "EUR"}, {"\u00a3", "GBP"}, {"\u00a5", "JPY"}};
  for (const auto& [sign, code] : kSigns) {
    if (!text.starts_with(sign)) continue;
    auto amount = parse_number_token(text.substr(sign.size()));
    // Once a sign has matched, the rest must be a number; there is no falling back to the forms
    // below.
    if (!amount) return std::nullopt;
    return std::pair(*amount, code);
  }
  if (text.size() >= 2 && text::equals_ignore_ascii_case(text.substr(0, 2), "rp")) {
    const std::string_view rest = text::trim(text.substr(2));
    // "rp" counts as a currency only when a digit follows, after optional spaces. Other words with
    // these two letters go on to the general form.
    if (!rest.empty() && is_digit(rest.front())) {
      auto amount = parse_number_token(rest);
      if (!amount) return std::nullopt;
      return std::pair(*amount, std::string_view("IDR"));
    }
  }

  // Finds where the number ends: "5km" stops at i = 1, leaving "km" as the label. Reading text[0]
  // is valid because empty text has already returned. A letter ends the scan, so an exponent is
  // not taken as part of the amount here.
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  bool has_digit = false;
  while (i < text.size() &&
         (is_digit(text[i]) || text[i] == ',' || text[i] == '.' || text[i] == '_')) {
    has_digit = has_digit || is_digit(text[i]);
    ++i;
  }
  if (!has_digit) return std::nullopt;
  // The scan checks characters only; the shape is judged here. "1.2.3" is scanned whole and then
  // refused for its second point.
  auto amount = parse_number_token(text.substr(0, i));
  if (!amount) return std::nullopt;
  const std::string_view label = text::trim(text.substr(i));
  if (label.empty()) return std::nullopt;
  return std::pair(*amount, label);
}

std::optional<CalcResult> evaluate_unit_conversion(std::string_view text) {
  const auto query = split_conversion_query(text);
  if (!query) return std::nullopt;
  const auto amount = split_amount_and_label(query->first);
  if (!amount) return std::nullopt;
  const auto from = lookup_unit(amount->second);
  const auto to = lookup_unit(query->second);
  // Both names must be known and measure the same thing: "5 km to kg" ends here. The division
  // below relies on this check, since factors of different dimensions have no common base.
  if (!from || !to || from->dimension != to->dimension) return std::nullopt;

  // Other dimensions go through the base unit: 5 km to mi is 5 * 1000 / 1609.344, about 3.1069.
  const double value =
      from->dimension == D::Temperature
          ? from_celsius(to_celsius(amount->first, from->label), to->label)
          : amount->first * from->factor / to->factor;
  // A finite amount can still overflow when multiplied by a factor, so the result is tested before
  // it is formatted.
  if (!std::isfinite(value)) return std::nullopt;

  const auto formatted = format_number(value, 4);
  std::string unit_text = " ";
  // The sign is added here and kept out of the labels, because the temperature formulas compare
  // against plain "C" and "F". Kelvin is written without it.
  if (to->label == "C" || to->label == "F") unit_text += kDegreeSign;
  unit_text += to->label;
  return CalcResult{formatted.display + unit_text, formatted.plain,
                    "Unit conversion | Enter to copy", CalcKind::UnitConversion};
}

}  // namespace orbitnest::omnibar_calc
