/*
 * Builds a password from two separate draws of 64 random bytes: the first picks the characters,
 * the second drives the shuffle. 64 is also the longest password, so each position has its own
 * byte in both draws.
 */
#include "core/vault/password_generator.h"

#include <algorithm>
#include <string_view>

namespace orbitnest::vault {
namespace {

constexpr std::string_view kUpper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kDigits = "23456789";
constexpr std::string_view kSymbols = "!@#$%^&*-_=+";
constexpr std::string_view kAll = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%^&*-_=+";
// Stops the build when a class changes size without kAll: 24 + 25 + 8 + 12 = 69. It compares
// lengths only, not the characters.
static_assert(kAll.size() == kUpper.size() + kLower.size() + kDigits.size() + kSymbols.size());

}  // namespace

Result<std::string> generate_strong_password(std::size_t length, const RandomSource& random) {
  // 5 becomes 12 and 100 becomes 64. The lower bound also keeps the four fixed positions below in
  // range.
  const std::size_t n = std::clamp<std::size_t>(length, 12, 64);
  const Bytes r = OB_TRY(random_bytes(64, random).transform_error(
      [](Error e) { return e.context("could not generate a password"); }));

  // One character of each class first, so every class is present; the shuffle below moves them.
  std::string password(n, ' ');
  password[0] = kUpper[r[0] % kUpper.size()];
  password[1] = kLower[r[1] % kLower.size()];
  password[2] = kDigits[r[2] % kDigits.size()];
  password[3] = kSymbols[r[3] % kSymbols.size()];
  for (std::size_t i = 4; i < n; ++i) password[i] = kAll[r[i] % kAll.size()];

  const Bytes s = OB_TRY(random_bytes(64, random).transform_error(
      [](Error e) { return e.context("could not generate a password"); }));
  // Fisher-Yates from the end: position j swaps with one in 0..j, possibly itself.
  for (std::size_t j = n - 1; j >= 1; --j) std::swap(password[j], password[s[j] % (j + 1)]);
  return password;
}

}  // namespace orbitnest::vault
