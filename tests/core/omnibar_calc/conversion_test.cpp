/*
 * Checks the conversions that the omnibar answers, and the entry point that chooses between
 * currency, units and arithmetic. The helpers that split a query, split an amount from its label
 * and normalise names are tested alone, while the full evaluators go through expect_conversions,
 * which compares both texts of an answer. Currency tests pass in a rate table, either the offline
 * one or one built by hand, so they wait for no fetch. The last tests cover the order in which the
 * evaluators are tried and the limit on input length.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "core/omnibar_calc/currency.h"
#include "core/omnibar_calc/fx_rates.h"
#include "core/omnibar_calc/omnibar_calc.h"
#include "core/omnibar_calc/unit_conversion.h"

namespace orbitnest::omnibar_calc {
namespace {

struct Case {
  std::string input;
  std::optional<std::string> display;  // none: no answer
  // Stays empty when no answer is expected, as the check does not reach it then.
  std::string copy = {};
};

// Checks each case's answer (or its absence) and that every answer carries `subtitle` and
// `kind`.
template <typename Evaluate>
void expect_conversions(std::span<const Case> cases, Evaluate evaluate, std::string_view subtitle,
                        CalcKind kind) {
  for (const auto& c : cases) {
    const std::optional<CalcResult> result = evaluate(c.input);
    if (!c.display) {
      // The message is built only when the expectation fails, which is when result holds a value
      // to read.
      EXPECT_FALSE(result) << "«" << c.input << "» gave " << result->display_text;
      continue;
    }
    // Leaves this helper at the first missing answer, so the reads below have a value; later cases
    // in the table then go unchecked.
    ASSERT_TRUE(result) << "«" << c.input << "» has no answer";
    EXPECT_EQ(result->display_text, *c.display) << "«" << c.input << "»";
    EXPECT_EQ(result->copy_text, c.copy) << "«" << c.input << "»";
    EXPECT_EQ(result->subtitle, subtitle);
    EXPECT_EQ(result->kind, kind);
  }
}

TEST(UnitConversionTest, Examples) {
  // Display text has grouping commas and a unit label, copy text just the number, both to at most
  // four decimals: 1 gib is 1,073,741,824 bytes, or 1073.741824 MB, shown as 1,073.7418.
  // Temperatures need an offset as well as a factor: 100 k is -173.15 C, and -173.15 * 1.8 + 32 =
  // -279.67 F. Separators need spaces around them, so "5 km -> mi" works and "5km->mi" does not.
  const Case cases[] = {
      {"5 km to mi", "3.1069 mi", "3.1069"},
      {"100 km in mi", "62.1371 mi", "62.1371"},
      {"100 c to f", "212 \u00b0F", "212"},
      {"0 k to c", "-273.15 \u00b0C", "-273.15"},
      {"98.6 \u00b0F -> \u00b0C", "37 \u00b0C", "37"},
      {"-40 c = f", "-40 \u00b0F", "-40"},
      {"100 k to f", "-279.67 \u00b0F", "-279.67"},
      {"300 c to k", "573.15 K", "573.15"},
      {"1 gib to mb", "1,073.7418 MB", "1073.7418"},
      {"1 gb to mb", "1,000 MB", "1000"},
      {"1 ton to kg", "1,000 kg", "1000"},
      {"1 lb to kg", "0.4536 kg", "0.4536"},
      {"1 oz to g", "28.3495 g", "28.3495"},
      {"1 ft to in", "12 in", "12"},
      {"60 mph to km/h", "96.5606 km/h", "96.5606"},
      {"10 kt to km/h", "18.52 km/h", "18.52"},
      {"1 day to s", "86,400 s", "86400"},
      {"90 min to hours", "1.5 hr", "1.5"},
      {"2 weeks to d", "14 day", "14"},
      {"5 KM TO MI", "3.1069 mi", "3.1069"},
      {"5km to mi", "3.1069 mi", "3.1069"},
      {"5 km -> mi", "3.1069 mi", "3.1069"},
      {"5 in to cm", "12.7 cm", "12.7"},
      {"1,000 m to km", "1 km", "1"},
      {"5 km to kg", std::nullopt},
      {"5 metre to m", std::nullopt},
      {"5km->mi", std::nullopt},
      {"5 in in cm", std::nullopt},  // splits at the first " in "
      {"5 in to cm to m", std::nullopt},
      {"1 t to kg", std::nullopt},
      {"1 mbs to kb", std::nullopt},
      {"5 C\u00b0 to f", std::nullopt},
      {"km 5 to mi", std::nullopt},
      {"5 to mi", std::nullopt},
      {"1.2.3 km to mi", std::nullopt},
      {"1e308 tib to b", std::nullopt},  // not finite
      {" to mi", std::nullopt},
  };
  expect_conversions(cases, [](std::string_view text) { return evaluate_unit_conversion(text); },
                     "Unit conversion | Enter to copy", CalcKind::UnitConversion);
}

TEST(UnitConversionTest, LookupNormalisesNames) {
  // Surrounding spaces, letter case and leading degree signs are ignored, but a degree sign after
  // the letter makes the name unknown, as does a space inside it.
  EXPECT_EQ(lookup_unit("  Kilometers ")->label, "km");
  EXPECT_EQ(lookup_unit("\u00b0\u00b0c")->label, "C");
  EXPECT_EQ(lookup_unit("DEGF")->label, "F");
  EXPECT_EQ(lookup_unit("KiB")->factor, 1024.0);
  EXPECT_EQ(lookup_unit("KMH")->dimension, UnitDimension::Speed);
  for (const char* unknown : {"", "\u00b0", "metre", "t", "bit", "c\u00b0", "k m"}) {
    EXPECT_FALSE(lookup_unit(unknown)) << unknown;
  }
}

TEST(UnitConversionTest, SplittingQueriesAndAmounts) {
  // The separator " to " has to win over " in ": cutting "5 in to cm" at " in " would leave "5"
  // with no unit.
  EXPECT_EQ(split_conversion_query("5 km to mi"), std::pair(std::string("5 km"), std::string("mi")));
  // A separator that leaves an empty half gives way to the next one.
  EXPECT_EQ(split_conversion_query(" to mi in km"),
            std::pair(std::string("to mi"), std::string("km")));
  EXPECT_FALSE(split_conversion_query("5 km"));

  // A currency mark in front becomes its code, so "Rp 5000" gives IDR, whereas a label after the
  // number comes back as typed, so "5000 rp" keeps "rp". A number with no label gives nothing.
  const std::pair<const char*, std::optional<std::pair<double, std::string>>> amounts[] = {
      {"5km", {{5, "km"}}},
      {" -3.5 C ", {{-3.5, "C"}}},
      {"$ 100", {{100, "USD"}}},
      {"$1,000.50", {{1000.5, "USD"}}},
      {"$1e3", {{1000, "USD"}}},
      {"\u20ac5", {{5, "EUR"}}},
      {"\u00a33", {{3, "GBP"}}},
      {"\u00a5100", {{100, "JPY"}}},
      {"Rp 5000", {{5000, "IDR"}}},
      {"rp5000", {{5000, "IDR"}}},
      {"5000 rp", {{5000, "rp"}}},
      {"$abc", std::nullopt},
      {"rp 1.2.3", std::nullopt},
      {"rpx", std::nullopt},
      {"km 5", std::nullopt},
      {"5", std::nullopt},
      {"1.2.3 km", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : amounts) {
    const auto got = split_amount_and_label(text);
    if (!expected) {
      EXPECT_FALSE(got) << "«" << text << "»";
      continue;
    }
    ASSERT_TRUE(got) << "«" << text << "»";
    EXPECT_EQ(got->first, expected->first) << "«" << text << "»";
    EXPECT_EQ(got->second, expected->second) << "«" << text << "»";
  }
}

TEST(CurrencyConversionTest, OfflineTableExamples) {
  const FxRateCache rates = FxRateCache::default_fallback();
  // Amounts go through the base currency: 100 eur to idr is 100 / 0.92 * 15850 = 1722826.09, and
  // rupiah are shown without decimals. Euro and dollar results round to two, so 0.004 usd, worth
  // 0.00368 EUR, shows as 0.
  const Case cases[] = {
      {"100 usd to eur", "92 EUR", "92"},
      {"$100 in yen", "15,400 JPY", "15400"},
      {"$5 in yen", "770 JPY", "770"},
      {"10 usd to jpy", "1,540 JPY", "1540"},
      {"1 eur to usd", "1.09 USD", "1.09"},
      {"1 gbp -> euro", "1.16 EUR", "1.16"},
      {"100 eur to idr", "1,722,826 IDR", "1722826"},
      {"50000 rupiah to usd", "3.15 USD", "3.15"},
      {"rp 50000 to usd", "3.15 USD", "3.15"},
      {"0.004 usd to eur", "0 EUR", "0"},
      {"1000 Dollars = NT$", "32,500 TWD", "32500"},
      {"$1e308 to vnd", std::nullopt},
      {"100 usd to xyz", std::nullopt},
      {"5 km to mi", std::nullopt},
      {"100 usd", std::nullopt},
  };
  expect_conversions(
      cases, [&](std::string_view text) { return evaluate_currency_conversion(text, rates); },
      "FX offline reference | Enter to copy", CalcKind::CurrencyConversion);
}

TEST(CurrencyConversionTest, FetchedTableShowsItsSourceAndNeedsBothRates) {
  FxRateCache rates;
  rates.updated_unix_secs = 1'700'000'000;
  rates.source_label = "Test Rates";
  // With USD at 1 and EUR at 0.5, 3 usd becomes 3 / 1 * 0.5 = 1.5 EUR. The zero for GBP must be
  // refused, as it would be the divisor when converting from GBP.
  rates.rates = {{"USD", 1}, {"EUR", 0.5}, {"GBP", 0}};
  auto result = evaluate_currency_conversion("3 usd to eur", rates);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->display_text, "1.5 EUR");
  EXPECT_EQ(result->subtitle, "FX Test Rates | Enter to copy");
  EXPECT_FALSE(evaluate_currency_conversion("3 usd to jpy", rates));  // not in the table
  EXPECT_FALSE(evaluate_currency_conversion("3 gbp to usd", rates));  // rate 0
}

TEST(CurrencyConversionTest, CurrencyNames) {
  // Names are trimmed and matched without regard to case. A bare "$" means USD, while prefixed
  // forms such as "s$" and "hk$" have their own codes.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"usd", "USD"}, {" US$ ", "USD"}, {"$", "USD"},     {"Dollars", "USD"}, {"\u20ac", "EUR"},
      {"euros", "EUR"}, {"pound", "GBP"}, {"\u00a5", "JPY"}, {"rp", "IDR"},   {"s$", "SGD"},
      {"a$", "AUD"},  {"c$", "CAD"},      {"chf", "CHF"},   {"rmb", "CNY"},    {"hk$", "HKD"},
      {"won", "KRW"}, {"rm", "MYR"},      {"baht", "THB"},  {"rupees", "INR"}, {"pesos", "PHP"},
      {"dong", "VND"}, {"nz$", "NZD"},    {"nt$", "TWD"},   {"", std::nullopt}, {"btc", std::nullopt},
      {"us dollar", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(normalize_currency_code(text), expected) << "«" << text << "»";
  }
}

TEST(OmnibarCalcTest, TriesCurrencyThenUnitsThenArithmetic) {
  // A default cache holds the offline table, so the currency query has rates to work with.
  const FxRateCache rates;
  EXPECT_EQ(evaluate_omnibar_calc("100 usd to eur", rates)->kind, CalcKind::CurrencyConversion);
  EXPECT_EQ(evaluate_omnibar_calc("5 km to mi", rates)->kind, CalcKind::UnitConversion);
  EXPECT_EQ(evaluate_omnibar_calc("2+2", rates)->kind, CalcKind::Arithmetic);
  EXPECT_EQ(evaluate_omnibar_calc("  2+2  ", rates)->display_text, "= 4");
  EXPECT_FALSE(evaluate_omnibar_calc("", rates));
  EXPECT_FALSE(evaluate_omnibar_calc("   ", rates));
  EXPECT_FALSE(evaluate_omnibar_calc("example.com", rates));
  EXPECT_FALSE(evaluate_omnibar_calc("hello world", rates));
  // Text holding "://" gets no answer even when it also contains a sum, so typed addresses are
  // left alone.
  EXPECT_FALSE(evaluate_omnibar_calc("http://1+1", rates));
  EXPECT_FALSE(evaluate_omnibar_calc("1+1 ://", rates));
}

TEST(OmnibarCalcTest, LengthCapCountsTrimmedBytes) {
  const FxRateCache rates;
  // "1+1+...": 199 bytes then 201 bytes, both valid arithmetic.
  std::string fits = "1";
  while (fits.size() < 199) fits += "+1";
  // Each step adds two bytes to an odd start, so the text goes from 199 straight to 201 and never
  // has 200.
  ASSERT_EQ(fits.size(), 199u);
  EXPECT_TRUE(evaluate_omnibar_calc(fits, rates));
  // This is 205 bytes as typed, but the six outer spaces do not count towards the cap.
  EXPECT_TRUE(evaluate_omnibar_calc("   " + fits + "   ", rates));
  // A leading zero makes the length even without changing the sum, which puts this text exactly on
  // the cap.
  std::string exactly_200 = "0" + fits;
  ASSERT_EQ(exactly_200.size(), 200u);
  EXPECT_TRUE(evaluate_omnibar_calc(exactly_200, rates));
  const std::string too_long = fits + "+1";
  ASSERT_EQ(too_long.size(), 201u);
  EXPECT_FALSE(evaluate_omnibar_calc(too_long, rates));
}

}  // namespace
}  // namespace orbitnest::omnibar_calc
