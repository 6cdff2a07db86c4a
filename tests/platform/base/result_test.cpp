/*
 * Exercises the error and result types through small helpers that fail in known ways: a digit
 * parser feeds a summing loop, and a parity check guards a halving. The tests then read back the
 * value, the message or the chain of causes. Nothing is shared between tests, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/result.h"

namespace orbitnest {
namespace {

Result<int> parse_digit(char c) {
  // The range check has to come first, because the subtraction below turns any character into some
  // int: 'x' would pass as 72.
  if (c < '0' || c > '9') return Error(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_of_digits(std::string_view text) {
  int sum = 0;
  // OB_TRY gives the digit or returns the error from this function, so "1x3" adds 1, fails at 'x'
  // and never reads '3'. An empty text sums to 0.
  for (char c : text) sum += OB_TRY(parse_digit(c));
  return sum;
}

Result<void> check_even(int n) {
  if (n % 2) return Unexpected(Error("odd"));
  return {};
}

Result<int> half(int n) {
  // There is no value to take here, only a possible early return: 3 leaves with "odd" before the
  // division could round it to 1.
  OB_TRY(check_even(n));
  return n / 2;
}

TEST(ErrorTest, CausesPrintOutermostFirst) {
  Error error = Error("permission denied").context("could not write history.json").context("save failed");
  EXPECT_EQ(error.message(), "save failed");
  EXPECT_EQ(error.causes(), (std::vector<std::string>{"could not write history.json", "permission denied"}));
  EXPECT_EQ(error.to_string(), "save failed: could not write history.json: permission denied");
  EXPECT_EQ(error.to_multiline_string(),
            "save failed\n  caused by: could not write history.json\n  caused by: permission denied");
}

TEST(ErrorTest, SystemErrorCarriesTheSystemsText) {
  EXPECT_EQ(system_error(ENOENT).to_string(), "No such file or directory (os error 2)");
}

TEST(ResultTest, ValueAndErrorPaths) {
  Result<int> ok = 7;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  EXPECT_EQ(ok.value_or(1), 7);

  Result<int> failed = Error("bad");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "bad");
  EXPECT_EQ(failed.value_or(1), 1);
  EXPECT_THROW((void)failed.value(), BadResultAccess);
}

TEST(ResultTest, TryPropagatesTheFirstError) {
  EXPECT_EQ(*sum_of_digits("123"), 6);
  EXPECT_EQ(sum_of_digits("1x3").error().message(), "not a digit: x");
  EXPECT_EQ(*half(8), 4);
  EXPECT_EQ(half(3).error().message(), "odd");
}

TEST(ResultTest, MonadicOperations) {
  auto doubled = parse_digit('4').transform([](int n) { return n * 2; });
  EXPECT_EQ(*doubled, 8);
  // The return type is spelled out because and_then expects a Result, while the bare lambda would
  // return a plain string.
  auto chained = parse_digit('4').and_then([](int n) -> Result<std::string> { return std::string(n, '*'); });
  EXPECT_EQ(*chained, "****");
  auto wrapped = parse_digit('z').transform_error([](Error e) { return std::move(e).context("reading input"); });
  EXPECT_EQ(wrapped.error().to_string(), "reading input: not a digit: z");
}

TEST(ResultTest, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);
}

}  // namespace
}  // namespace orbitnest
