/*
 * Checks the promises of generate_strong_password: its length limits, its alphabet, the mixing of
 * character classes and its failure without random bytes. The output is random, so the properties
 * are tested over many rounds instead of against fixed strings.
 */
#include "core/vault/password_generator.h"

#include <gtest/gtest.h>

#include <set>

namespace orbitnest::vault {
namespace {

bool has_any(const std::string& s, std::string_view chars) { return s.find_first_of(chars) != std::string::npos; }

TEST(GenerateStrongPassword, LengthIsHeldBetween12And64AndEveryClassIsPresent) {
  // Each pair is the length asked for and the length given: 0 and 5 are raised to 12, 100 is cut
  // to 64, and the limits themselves pass unchanged.
  const std::pair<std::size_t, std::size_t> lengths[] = {{0, 12}, {5, 12}, {12, 12}, {20, 20}, {64, 64}, {100, 64}};
  for (const auto& [asked, expected] : lengths) {
    for (int round = 0; round < 50; ++round) {
      const auto password = generate_strong_password(asked);
      ASSERT_TRUE(password.has_value());
      SCOPED_TRACE(*password);
      EXPECT_EQ(password->size(), expected);
      EXPECT_TRUE(has_any(*password, "ABCDEFGHJKLMNPQRSTUVWXYZ"));
      EXPECT_TRUE(has_any(*password, "abcdefghijkmnopqrstuvwxyz"));
      EXPECT_TRUE(has_any(*password, "23456789"));
      EXPECT_TRUE(has_any(*password, "!@#$%^&*-_=+"));
      // Characters that are easily confused, such as I, l and 1, are left out of every class.
      EXPECT_FALSE(has_any(*password, "IOl01"));
      EXPECT_EQ(password->find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%^&*-_=+"),
                std::string::npos);
    }
  }
}

TEST(GenerateStrongPassword, ClassesAreNotAlwaysInFront) {
  // The shuffle must move the four seeded characters: over many passwords the first
  // character is sometimes not an upper-case letter.
  std::set<char> first_chars;
  for (int round = 0; round < 200; ++round) first_chars.insert(generate_strong_password(20).value()[0]);
  EXPECT_GT(first_chars.size(), 24u);
}

TEST(GenerateStrongPassword, FailsWithoutRandomBytes) {
  // With both sources off the call must fail rather than fall back on a weaker generator.
  const auto password = generate_strong_password(20, RandomSource{.use_getrandom = false, .device = ""});
  ASSERT_FALSE(password.has_value());
  EXPECT_EQ(password.error().message(), "could not generate a password");
}

}  // namespace
}  // namespace orbitnest::vault
