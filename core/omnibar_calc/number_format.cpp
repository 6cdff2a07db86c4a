/*
 * Converts between typed text and numbers for the calculator, and cuts text at a phrase for its
 * callers. Reading checks the whole text by hand before std::from_chars computes the value; the
 * check also yields a size estimate that settles what an out-of-range report means. Writing
 * produces a plain form first and derives the grouped display form from it, so both show the same
 * digits. No state is kept between calls.
 */
#include "core/omnibar_calc/number_format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "platform/base/text.h"

namespace orbitnest::omnibar_calc {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `s` is a decimal literal: [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits].
// Also works out roughly where its most significant digit sits, to tell an overflow from an
// underflow when the value is out of range.
bool is_decimal_literal(std::string_view s, long long& magnitude) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t integer_digits = 0, significant_integer_digits = 0, fraction_digits = 0,
              leading_fraction_zeros = 0;
  bool seen_nonzero = false;
  while (i < s.size() && is_digit(s[i])) {
    if (s[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++significant_integer_digits;
    ++integer_digits;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (!seen_nonzero && s[i] == '0') ++leading_fraction_zeros;
      if (s[i] != '0') seen_nonzero = true;
      ++fraction_digits;
      ++i;
    }
  }
  if (integer_digits + fraction_digits == 0) return false;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) {
      // Stops growing at a billion but still consumes the digits, so a very long exponent cannot
      // overflow and the syntax check goes on.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    // An "e" without digits after it, as in "1e" or "1e+", is not a number.
    if (i == start) return false;
    if (negative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  // Counts from the first nonzero digit: "0012e3" gives 2 + 3 = 5, "0.005" gives -2, "1e400" gives
  // 401 and "1e-400" gives -399. Only the sign matters to the caller.
  magnitude = significant_integer_digits > 0
                  ? static_cast<long long>(significant_integer_digits) + exponent
                  : exponent - static_cast<long long>(leading_fraction_zeros);
  return true;
}

// Groups the integer digits of a plain number by three, when there are four or more of them.
std::string group_digits(const std::string& plain) {
  const std::size_t sign = (!plain.empty() && plain[0] == '-') ? 1 : 0;
  const std::size_t point = plain.find('.');
  const std::size_t integer_end = point == std::string::npos ? plain.size() : point;
  const std::string_view integer(plain.data() + sign, integer_end - sign);
  if (integer.size() < 4) return plain;
  for (char c : integer) {
    if (!is_digit(c)) return plain;
  }
  std::string out = plain.substr(0, sign);
  for (std::size_t i = 0; i < integer.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: in 1234567 before i = 1 (six
    // left) and i = 4 (three left), giving 1,234,567.
    if (i > 0 && (integer.size() - i) % 3 == 0) out += ',';
    out += integer[i];
  }
  out += plain.substr(integer_end);
  return out;
}

}  // namespace

std::optional<double> parse_number_token(std::string_view text) {
  std::string cleaned;
  for (char c : text::trim(text)) {
    // Separators are dropped wherever they stand, without checking the grouping, so "1,2,3" reads
    // as 123.
    if (c != ',' && c != '_') cleaned += c;
  }
  if (cleaned.empty()) return std::nullopt;
  std::size_t points = 0;
  for (char c : cleaned) points += c == '.';
  if (points > 1) return std::nullopt;
  long long magnitude = 0;
  // Needed ahead of from_chars, which would also accept "inf" and "nan".
  if (!is_decimal_literal(cleaned, magnitude)) return std::nullopt;
  // from_chars takes no "+".
  std::string_view digits = cleaned;
  if (digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too small to represent is zero; too large is no number at all.
    if (magnitude > 0) return std::nullopt;
    // Underflow keeps its sign: "-1e-400" becomes -0.0.
    return digits.front() == '-' ? -0.0 : 0.0;
  }
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

FormattedNumber format_number(double value, unsigned max_decimals) {
  // Hides tiny rounding residue, and turns -0.0 into 0.0 as well.
  if (std::fabs(value) < 1e-12) value = 0.0;
  std::string plain;
  const double nearest = std::round(value);  // halves away from zero
  // A value within 1e-9 of a whole number is written as that number, so 2.9999999999 shows as 3.
  // From 1e13 up, whole values take the other branch and read the same once their zeros and point
  // are cut.
  if (max_decimals == 0 || (std::fabs(value) < 1e13 && std::fabs(value - nearest) < 1e-9)) {
    plain = fmt::format("{:.0f}", nearest);
  } else {
    plain = fmt::format("{:.{}f}", value, max_decimals);
    // The loop stops at the point, so integer zeros survive: 20.001 with two decimals goes from
    // "20.00" to "20." and then "20".
    if (plain.find('.') != std::string::npos) {
      while (plain.ends_with('0')) plain.pop_back();
      if (plain.ends_with('.')) plain.pop_back();
    }
  }
  // Small negatives can round to this text: -0.3 with no decimals, or -0.001 with two.
  if (plain == "-0") plain = "0";
  return {group_digits(plain), plain};
}

// Cuts at the first match and leaves the matched text out of both halves: with "% of ", "20% OF
// 50" gives "20" and "50". The halves are views into `text`, which has to outlive them.
std::optional<std::pair<std::string_view, std::string_view>> split_once_case_insensitive(
    std::string_view text, std::string_view lower_needle) {
  if (lower_needle.size() > text.size()) return std::nullopt;
  for (std::size_t start = 0; start + lower_needle.size() <= text.size(); ++start) {
    if (text::equals_ignore_ascii_case(text.substr(start, lower_needle.size()), lower_needle)) {
      return std::pair(text.substr(0, start), text.substr(start + lower_needle.size()));
    }
  }
  return std::nullopt;
}

}  // namespace orbitnest::omnibar_calc
