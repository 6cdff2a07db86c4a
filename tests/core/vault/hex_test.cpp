/*
 * Checks hex encoding to lower case and decoding from either case, with outer white space ignored.
 */
#include "core/vault/hex.h"

#include <gtest/gtest.h>

namespace orbitnest::vault {
namespace {

TEST(Hex, EncodesLowerCase) {
  EXPECT_EQ(hex_encode(Bytes{0x00, 0x0f, 0xab, 0xff}), "000fabff");
  EXPECT_EQ(hex_encode(Bytes{}), "");
}

TEST(Hex, DecodesEitherCaseAndTrimsWhiteSpace) {
  EXPECT_EQ(hex_decode("000FabfF"), (Bytes{0x00, 0x0f, 0xab, 0xff}));
  EXPECT_EQ(hex_decode(" \t0a1b\n"), (Bytes{0x0a, 0x1b}));
  EXPECT_EQ(hex_decode(""), Bytes{});
  EXPECT_EQ(hex_decode("  "), Bytes{});
}

TEST(Hex, RefusesOddLengthsAndForeignCharacters) {
  // Apart from "abc", these have an even length, so they fail on their characters; white space
  // inside the text is not trimmed.
  for (const char* bad : {"abc", "0g", "zz", "0 a1", "+1", "0x", "\xc3\xa9\xc3\xa9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(hex_decode(bad).has_value());
  }
}

}  // namespace
}  // namespace orbitnest::vault
