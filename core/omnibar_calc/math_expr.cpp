/*
 * Works out typed arithmetic in two passes: the text is cut into tokens, then a recursive-descent
 * parser computes the value directly while reading them, without building a tree. Its rules call
 * each other from loosest to tightest binding (sums, products, powers, signs, single values) and
 * share one position in the token list that only moves forward. A failure in any rule ends the
 * whole parse, and nothing rewinds the position. The form "x% of y" is split off before
 * tokenizing, and its halves are evaluated separately.
 */
#include "core/omnibar_calc/math_expr.h"

#include <cmath>

#include "core/omnibar_calc/number_format.h"
#include "platform/base/text.h"

namespace orbitnest::omnibar_calc {
namespace {

using Kind = MathToken::Kind;

constexpr double kE = 2.718281828459045;
constexpr double kPi = 3.141592653589793;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Turns infinity and NaN into no answer, so an overflow such as 10^400 or a fractional power of a
// negative number, (-8)^0.5, ends the calculation.
std::optional<double> finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The top level: terms joined by "+" and "-", every token used, a finite value.
std::optional<double> parse_all(std::vector<MathToken> tokens) {
  MathParser parser(std::move(tokens));
  auto value = parser.parse_expr(0);
  // Leftover tokens mean the text was not one whole expression: "2 3 + 1" stops after the 2 and is
  // refused.
  if (!value || !parser.at_end()) return std::nullopt;
  return finite(*value);
}

}  // namespace

std::optional<TokenizedMath> tokenize_math(std::string_view text) {
  TokenizedMath out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      ++i;
      continue;
    }
    // A point starts a number only when a digit follows, so ".5" is read while a lone "." reaches
    // the switch below and fails.
    if (is_digit(c) || (c == '.' && i + 1 < text.size() && is_digit(text[i + 1]))) {
      const std::size_t start = i;
      // Takes the run greedily and leaves judging it to parse_number_token: "1,024.5" becomes
      // 1024.5 and "1.2.3" fails. Exponents are not part of the run, so the "e" in "2e3" is read
      // as the constant.
      while (i < text.size() &&
             (is_digit(text[i]) || text[i] == ',' || text[i] == '.' || text[i] == '_'))
        ++i;
      auto value = parse_number_token(text.substr(start, i - start));
      if (!value) return std::nullopt;
      out.tokens.push_back({Kind::Number, *value, {}});
      continue;
    }
    if (is_letter(c)) {
      const std::size_t start = i;
      while (i < text.size() && is_letter(text[i])) ++i;
      // The whole run of letters must be a known name, in any case. "2pi" gives two numbers side
      // by side, which the parser refuses, as there is no implied multiplication.
      const std::string name = text::to_ascii_lower(text.substr(start, i - start));
      if (name == "e") {
        out.tokens.push_back({Kind::Number, kE, {}});
      } else if (name == "pi") {
        out.tokens.push_back({Kind::Number, kPi, {}});
      } else if (name == "abs" || name == "sqrt" || name == "round") {
        out.tokens.push_back({Kind::Ident, 0, name});
        out.has_operator = true;
      } else {
        return std::nullopt;
      }
      continue;
    }
    Kind kind;
    switch (c) {
      case '+': kind = Kind::Plus; break;
      case '-': kind = Kind::Minus; break;
      case '*': kind = Kind::Star; break;
      case '/': kind = Kind::Slash; break;
      case '%': kind = Kind::Percent; break;
      case '^': kind = Kind::Caret; break;
      case '(': kind = Kind::LParen; break;
      case ')': kind = Kind::RParen; break;
      default: return std::nullopt;
    }
    if (kind != Kind::LParen && kind != Kind::RParen) out.has_operator = true;
    out.tokens.push_back({kind, 0, {}});
    ++i;
  }
  return out;
}

std::optional<double> MathParser::parse_expr(unsigned depth) {
  if (depth > kMaxDepth) return std::nullopt;
  auto value = parse_term(depth + 1);
  if (!value) return std::nullopt;
  // Looping rather than recursing groups from the left, so 10-3-2 gives 7 and then 5, and a long
  // sum uses no extra depth.
  while (const MathToken* next = peek()) {
    if (next->kind != Kind::Plus && next->kind != Kind::Minus) break;
    const bool add = next->kind == Kind::Plus;
    ++index_;
    auto rhs = parse_term(depth + 1);
    if (!rhs) return std::nullopt;
    value = finite(add ? *value + *rhs : *value - *rhs);
    if (!value) return std::nullopt;
  }
  return value;
}

std::optional<double> MathParser::parse_term(unsigned depth) {
  if (depth > kMaxDepth) return std::nullopt;
  auto value = parse_power(depth + 1);
  if (!value) return std::nullopt;
  while (const MathToken* next = peek()) {
    const Kind kind = next->kind;
    if (kind != Kind::Star && kind != Kind::Slash && kind != Kind::Percent) break;
    ++index_;
    auto rhs = parse_power(depth + 1);
    if (!rhs) return std::nullopt;
    if (kind == Kind::Star) {
      value = finite(*value * *rhs);
    } else {
      // Also catches negative zero, which compares equal to 0.0.
      if (*rhs == 0.0) return std::nullopt;
      // The remainder takes the sign of the left operand and works on fractions: -7 % 3 is -1 and
      // 5.5 % 2 is 1.5.
      value = finite(kind == Kind::Slash ? *value / *rhs : std::fmod(*value, *rhs));
    }
    if (!value) return std::nullopt;
  }
  return value;
}

std::optional<double> MathParser::parse_power(unsigned depth) {
  if (depth > kMaxDepth) return std::nullopt;
  auto base = parse_unary(depth + 1);
  if (!base) return std::nullopt;
  const MathToken* next = peek();
  if (!next || next->kind != Kind::Caret) return base;
  ++index_;
  // Recursing here groups powers from the right: 2^3^2 is 2^9 = 512. The base came from
  // parse_unary, so a sign binds tighter than the caret: -2^2 is 4, and 2^-1 is 0.5.
  auto exponent = parse_power(depth + 1);
  if (!exponent) return std::nullopt;
  return finite(std::pow(*base, *exponent));
}

std::optional<double> MathParser::parse_unary(unsigned depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const MathToken* next = peek();
  if (!next) return std::nullopt;
  if (next->kind == Kind::Plus) {
    ++index_;
    return parse_unary(depth + 1);
  }
  if (next->kind == Kind::Minus) {
    ++index_;
    // Signs may repeat, so "--5" is 5; each one costs a depth step, which bounds a long row of
    // them.
    auto value = parse_unary(depth + 1);
    if (!value) return std::nullopt;
    return -*value;
  }
  return parse_primary(depth + 1);
}

std::optional<double> MathParser::parse_primary(unsigned depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const MathToken* token = peek();
  if (!token) return std::nullopt;
  ++index_;
  switch (token->kind) {
    case Kind::Number:
      return token->number;
    case Kind::LParen: {
      // One pair of parentheses costs five depth steps, one for each rule. The twelfth nested
      // expression starts at depth 60 and reads its value at 64, the limit; a thirteenth would
      // start at 65 and fail.
      auto value = parse_expr(depth + 1);
      const MathToken* close = peek();
      if (!value || !close || close->kind != Kind::RParen) return std::nullopt;
      ++index_;
      return value;
    }
    case Kind::Ident: {
      const std::string name = token->ident;
      const MathToken* open = peek();
      // A function needs its parentheses: "sqrt 9" is refused.
      if (!open || open->kind != Kind::LParen) return std::nullopt;
      ++index_;
      auto argument = parse_expr(depth + 1);
      const MathToken* close = peek();
      if (!argument || !close || close->kind != Kind::RParen) return std::nullopt;
      ++index_;
      if (name == "abs") return finite(std::fabs(*argument));
      if (name == "sqrt") {
        if (*argument < 0) return std::nullopt;
        return finite(std::sqrt(*argument));
      }
      // The tokenizer lets only three names through, so what arrives here is "round"; a new
      // function needs its own branch above.
      return finite(std::round(*argument));  // halves away from zero
    }
    default:
      return std::nullopt;
  }
}

std::optional<CalcResult> evaluate_math_expr(std::string_view input) {
  std::string_view text = text::trim(input);
  if (text.empty()) return std::nullopt;

  std::optional<double> value;
  // Has to come before tokenizing, which would reject the word "of". "20% of 50" gives 20 / 100 *
  // 50 = 10; a second "% of " stays in the right half and fails there.
  if (auto parts = split_once_case_insensitive(text, "% of ")) {
    const auto percent = evaluate_math_scalar_or_expr(text::trim(parts->first));
    const auto whole = evaluate_math_scalar_or_expr(text::trim(parts->second));
    if (!percent || !whole) return std::nullopt;
    value = finite(*percent / 100.0 * *whole);
  } else {
    // Drops a single closing "=", so "2+2=" is answered; a second one stays and the tokenizer
    // refuses it.
    if (text.ends_with('=')) text = text::trim(text.substr(0, text.size() - 1));
    auto tokenized = tokenize_math(text);
    if (!tokenized || !tokenized->has_operator) return std::nullopt;
    const auto& tokens = tokenized->tokens;
    // A signed number alone ("-5", "+5") is not a calculation.
    if (!tokens.empty() && tokens.size() <= 2 &&
        (tokens[0].kind == Kind::Plus || tokens[0].kind == Kind::Minus))
      return std::nullopt;
    // The reference tokens points at the vector moved away here, so it must not be read after this
    // line.
    value = parse_all(std::move(tokenized->tokens));
  }
  if (!value) return std::nullopt;
  const auto formatted = format_number(*value, 6);
  return CalcResult{"= " + formatted.display, formatted.plain, "Calculator | Enter to copy",
                    CalcKind::Arithmetic};
}

std::optional<double> evaluate_math_scalar_or_expr(std::string_view text) {
  // The literal is tried first, so "1e3" is 1000 here, although tokenize_math would split it at
  // the letter.
  if (auto number = parse_number_token(text)) return number;
  auto tokenized = tokenize_math(text);
  if (!tokenized) return std::nullopt;
  return parse_all(std::move(tokenized->tokens));
}

}  // namespace orbitnest::omnibar_calc
