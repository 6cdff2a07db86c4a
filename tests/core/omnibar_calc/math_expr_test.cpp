/*
 * Checks the omnibar calculator from tokens to formatted text. Whole inputs go through
 * expect_answers, which compares display text, copy text, subtitle and kind, or demands that there
 * be no answer at all. The tokenizer, the number reader, the formatter and the text splitter are
 * also tested alone, because they follow different rules: an exponent is read as part of a lone
 * number but not inside an expression. Refusals matter as much as results, since text that is not
 * a calculation must stay without an answer.
 */
#include "core/omnibar_calc/math_expr.h"

#include <gtest/gtest.h>

#include <string>

#include "core/omnibar_calc/number_format.h"

namespace orbitnest::omnibar_calc {
namespace {

struct Answer {
  std::string display;
  std::string copy;
};

void expect_answers(const std::vector<std::pair<std::string, std::optional<Answer>>>& cases) {
  for (const auto& [input, expected] : cases) {
    const auto result = evaluate_math_expr(input);
    if (!expected) {
      EXPECT_FALSE(result) << "«" << input << "» gave " << result->display_text;
      continue;
    }
    ASSERT_TRUE(result) << "«" << input << "» has no answer";
    EXPECT_EQ(result->display_text, expected->display) << "«" << input << "»";
    EXPECT_EQ(result->copy_text, expected->copy) << "«" << input << "»";
    EXPECT_EQ(result->subtitle, "Calculator | Enter to copy");
    EXPECT_EQ(result->kind, CalcKind::Arithmetic);
  }
}

// Fits results without grouping commas, where both texts show the same digits; from 1,000 up in
// size the two differ and are written out.
Answer plain(std::string number) { return {"= " + number, number}; }

TEST(MathExprTest, OperatorsPrecedenceAndSigns) {
  // A leading minus binds tighter than "^", so -2^2 is (-2)^2 = 4, and "^" groups to the right:
  // 2^3^2 = 2^9 = 512. The remainder takes the sign of the left side, and round moves halves away
  // from zero. Rounding to six decimals happens only on output, so 1/3*3 gives 1 and not 0.999999.
  expect_answers({
      {"2+2", plain("4")},
      {"2 + 2 =", plain("4")},
      {"2+2==", std::nullopt},
      {"-2^2", plain("4")},
      {"2^3^2", plain("512")},
      {"2^-2", plain("0.25")},
      {"--5", plain("5")},
      {"2*3+4", plain("10")},
      {"2+3*4", plain("14")},
      {"(2+3)*4", plain("20")},
      {"10-2-3", plain("5")},
      {"100/10/5", plain("2")},
      {"10 % 3", plain("1")},
      {"-7 % 3", plain("-1")},
      {"2*pi", plain("6.283185")},
      {"E*1", plain("2.718282")},
      {"abs(-5)", plain("5")},
      {"ABS(-5)", plain("5")},
      {"round(2.5)", plain("3")},
      {"round(-2.5)", plain("-3")},
      {"sqrt(16)", plain("4")},
      {"sqrt 16", std::nullopt},
      {"1/3", plain("0.333333")},
      {"2/3", plain("0.666667")},
      {"10/4", plain("2.5")},
      {"0.1+0.2", plain("0.3")},
      {"1/3*3", plain("1")},
  });
}

TEST(MathExprTest, TextsThatAreNotCalculations) {
  // A number, constant or bracketed number alone is no calculation; an operator or function has to
  // be present. Results that are not finite or not real, as from 5/0, 10^400 or (-8)^(1/3), are
  // dropped. There is no implied multiplication, so 2(3) and 2pi fail, and so does 1e3, which
  // reads as 1, e, 3.
  expect_answers({
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"5", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"pi", std::nullopt},
      {"(5)", std::nullopt},
      {"e", std::nullopt},
      {"5/0", std::nullopt},
      {"5%0", std::nullopt},
      {"sqrt(-1)", std::nullopt},
      {"10^400", std::nullopt},
      {"(-8)^(1/3)", std::nullopt},
      {"2(3)", std::nullopt},
      {"2pi", std::nullopt},
      {"2 3", std::nullopt},
      {"1e3", std::nullopt},
      {"1e3+1", std::nullopt},
      {"3.14.15+1", std::nullopt},
      {"2x3", std::nullopt},
      {"2\u00d73", std::nullopt},
      {"6\u00f72", std::nullopt},
      {"2=2", std::nullopt},
      {"2\v+2", std::nullopt},
      {"foo+1", std::nullopt},
      {"(2+3", std::nullopt},
      {"2+3)", std::nullopt},
      {"abs", std::nullopt},
      {"abs(", std::nullopt},
      {"1+", std::nullopt},
      {"*2", std::nullopt},
      {"2^", std::nullopt},
      {"1e308*10", std::nullopt},
  });
}

TEST(MathExprTest, NumberLiteralsAndGrouping) {
  // Commas and underscores in a number are dropped wherever they stand, so "1,2+1" is 12 + 1 = 13.
  // A tiny negative result shows as 0, without a minus sign.
  expect_answers({
      {"1,000 + 1", {{"= 1,001", "1001"}}},
      {"1,2+1", plain("13")},
      {"1_000*2", {{"= 2,000", "2000"}}},
      {".5+1", plain("1.5")},
      {"5.+1", plain("6")},
      {"2^10", {{"= 1,024", "1024"}}},
      {"0-1234.5", {{"= -1,234.5", "-1234.5"}}},
      {"1000*1000", {{"= 1,000,000", "1000000"}}},
      {"0-0.0000001", plain("0")},
      {"999+0", plain("999")},
      {"0.1234567*1", plain("0.123457")},
  });
}

TEST(MathExprTest, PercentOf) {
  // The right side is taken as a whole expression: 10% of 2+3 is 0.1 * 5 = 0.5, not 0.2 + 3. A
  // side may be a bare number, and there an exponent works: 1e3% of 50 is 10 * 50 = 500. The word
  // "of" needs a space before it.
  expect_answers({
      {"20% of 50", plain("10")},
      {"20 % OF 50", plain("10")},
      {"1e3% of 50", plain("500")},
      {"10% of 2+3", plain("0.5")},
      {"(5+5)% of 200", plain("20")},
      {"50%", std::nullopt},
      {"50%of 200", std::nullopt},
      {"x% of 50", std::nullopt},
      // Once the form is recognised, a bad side is no answer, not plain arithmetic.
      {"20% of ", std::nullopt},
      {"1e308% of 1e308", std::nullopt},
  });
}

// nested(2) gives "1 + ((1))"; the outer sum supplies the operator without which there would be no
// answer.
std::string nested(int levels) {
  return "1 + " + std::string(levels, '(') + "1" + std::string(levels, ')');
}

TEST(MathExprTest, NestingIsBounded) {
  // Twelve bracket levels pass and thirteen do not. Leading signs are bounded as well: 60 pass and
  // 70 are refused. 60 is even, so the signs cancel and 1+1 remains.
  expect_answers({
      {nested(12), plain("2")},
      {nested(13), std::nullopt},
      {std::string(60, '-') + "1+1", plain("2")},
      {std::string(70, '-') + "1+1", std::nullopt},
  });
  // Far deeper input is refused, not a stack overflow.
  EXPECT_FALSE(evaluate_math_expr(std::string(100'000, '(') + "1" + std::string(100'000, ')')));
  EXPECT_FALSE(evaluate_math_expr(std::string(100'000, '-') + "1"));
  std::string powers = "2";
  // Since "^" groups to the right, each further power nests one level deeper and has to meet a
  // bound too.
  for (int i = 0; i < 10'000; ++i) powers += "^1";
  EXPECT_FALSE(evaluate_math_expr(powers));
}

TEST(MathExprTest, ScalarOrExpression) {
  // Unlike evaluate_math_expr, this accepts a bare number or constant, and it reads 1e3 as 1000.
  EXPECT_EQ(evaluate_math_scalar_or_expr("5"), 5.0);
  EXPECT_EQ(evaluate_math_scalar_or_expr("-5"), -5.0);
  EXPECT_EQ(evaluate_math_scalar_or_expr("1e3"), 1000.0);
  EXPECT_EQ(evaluate_math_scalar_or_expr("pi"), 3.141592653589793);
  EXPECT_EQ(evaluate_math_scalar_or_expr("(2+3)*2"), 10.0);
  EXPECT_FALSE(evaluate_math_scalar_or_expr(""));
  EXPECT_FALSE(evaluate_math_scalar_or_expr("5 5"));
  EXPECT_FALSE(evaluate_math_scalar_or_expr("inf"));
}

TEST(MathExprTest, TokenizerFlagsOperatorsOnly) {
  auto numbers = tokenize_math("1 e 3 (pi)");
  ASSERT_TRUE(numbers);
  // Brackets and constants do not count as operators, whereas a function name does, in line with
  // "(5)" having no answer and "sqrt(16)" having one.
  EXPECT_FALSE(numbers->has_operator);
  EXPECT_EQ(numbers->tokens.size(), 6u);
  auto function = tokenize_math("SQRT(4)");
  ASSERT_TRUE(function);
  EXPECT_TRUE(function->has_operator);
  EXPECT_EQ(function->tokens[0].ident, "sqrt");
  EXPECT_FALSE(tokenize_math("1..2"));
  EXPECT_FALSE(tokenize_math("caf\u00e9"));
}

TEST(NumberTokenTest, ReadsLiteralsAsTyped) {
  // Too large and too small are treated differently: 1e400 gives nothing, but 1e-400 becomes 0.
  // Separators are skipped, yet a digit must remain, so ",_" fails.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12},       {" 1,2 ", 12},   {"1_000.5", 1000.5}, {"5.", 5},      {".5", 0.5},
      {"+5", 5},        {"-5", -5},      {"1e3", 1000},       {"1E-2", 0.01}, {"1e+2", 100},
      {"", std::nullopt}, {",_", std::nullopt}, {"1.2.3", std::nullopt}, {".", std::nullopt},
      {"e5", std::nullopt}, {"1e", std::nullopt}, {"1e400", std::nullopt}, {"inf", std::nullopt},
      {"nan", std::nullopt}, {"0x10", std::nullopt}, {"--5", std::nullopt}, {"1 2", std::nullopt},
      {"1e-400", 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_number_token(text), expected) << "«" << text << "»";
  }
}

TEST(NumberFormatTest, MatchesTheExamplesByteForByte) {
  struct Case {
    double value;
    unsigned decimals;
    const char* display;
    const char* plain;
  };
  // Halves go away from zero, so 1234.5 becomes 1,235 and -2.5 becomes -3. A value that rounds to
  // zero loses its minus sign. Doubles near 1.2e17 are 16 apart, so the long literal is already
  // stored as 123456789012345680 before it is formatted.
  const Case cases[] = {
      {4, 6, "4", "4"},
      {-1234.5, 6, "-1,234.5", "-1234.5"},
      {1000000, 6, "1,000,000", "1000000"},
      {-0.0000001, 6, "0", "0"},
      {1e-13, 6, "0", "0"},
      {-0.0, 6, "0", "0"},
      {0.1 + 0.2, 6, "0.3", "0.3"},
      {1.0 / 3.0, 6, "0.333333", "0.333333"},
      {999, 2, "999", "999"},
      {1234, 0, "1,234", "1234"},
      {1234.5, 0, "1,235", "1235"},
      {-2.5, 0, "-3", "-3"},
      {1073.741824, 4, "1,073.7418", "1073.7418"},
      {12.0000000001, 4, "12", "12"},
      {0.00368, 2, "0", "0"},
      {-0.004, 2, "0", "0"},
      {1722826.0869565, 0, "1,722,826", "1722826"},
      {1e13 + 0.5, 2, "10,000,000,000,000.5", "10000000000000.5"},
      {123456789012345678.0, 0, "123,456,789,012,345,680", "123456789012345680"},
  };
  for (const auto& c : cases) {
    const auto formatted = format_number(c.value, c.decimals);
    EXPECT_EQ(formatted.display, c.display) << c.value;
    EXPECT_EQ(formatted.plain, c.plain) << c.value;
  }
}

TEST(NumberFormatTest, SplitOnceCaseInsensitive) {
  // Only the first match splits, and both halves keep the letter case they were typed in.
  auto split = split_once_case_insensitive("5 KM To mi to x", " to ");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "5 KM");
  EXPECT_EQ(split->second, "mi to x");
  EXPECT_FALSE(split_once_case_insensitive("5km", " to "));
  EXPECT_FALSE(split_once_case_insensitive("", " to "));
}

}  // namespace
}  // namespace orbitnest::omnibar_calc
