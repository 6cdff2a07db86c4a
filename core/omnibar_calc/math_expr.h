#pragma once

// Omnibar arithmetic: "+ - * / % ^", parentheses, the constants e and pi, the functions abs,
// sqrt and round, and the form "x% of y". Every failure is simply no answer, so text that is
// not a calculation falls through to the address or search handling.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/omnibar_calc/calc_result.h"

namespace orbitnest::omnibar_calc {

struct MathToken {
  enum class Kind { Number, Plus, Minus, Star, Slash, Percent, Caret, LParen, RParen, Ident };
  Kind kind = Kind::Number;
  double number = 0;  // for Number
  std::string ident;  // for Ident: "abs", "sqrt" or "round"

  friend bool operator==(const MathToken&, const MathToken&) = default;
};

struct TokenizedMath {
  std::vector<MathToken> tokens;
  // Whether an operator or a function name was seen (numbers, constants and parentheses do
  // not count): without one the text is not a calculation.
  bool has_operator = false;
};

std::optional<TokenizedMath> tokenize_math(std::string_view text);

// Recursive descent over a token list. Each rule gets its nesting depth and fails above
// kMaxDepth, so hostile input cannot exhaust the stack (twelve nested parentheses fit).
class MathParser {
 public:
  static constexpr unsigned kMaxDepth = 64;

  explicit MathParser(std::vector<MathToken> tokens) : tokens_(std::move(tokens)) {}

  std::optional<double> parse_expr(unsigned depth);
  std::optional<double> parse_term(unsigned depth);
  std::optional<double> parse_power(unsigned depth);
  std::optional<double> parse_unary(unsigned depth);

  bool at_end() const { return index_ >= tokens_.size(); }

 private:
  std::optional<double> parse_primary(unsigned depth);
  const MathToken* peek() const { return at_end() ? nullptr : &tokens_[index_]; }

  std::vector<MathToken> tokens_;
  std::size_t index_ = 0;
};

// Arithmetic with at least one operator or function: "= {}" with at most 6 decimals.
std::optional<CalcResult> evaluate_math_expr(std::string_view text);
// A plain number or any expression, with no operator required.
std::optional<double> evaluate_math_scalar_or_expr(std::string_view text);

}  // namespace orbitnest::omnibar_calc
