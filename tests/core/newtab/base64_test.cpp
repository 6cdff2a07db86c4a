/*
 * Checks the Base64 encoder against fixed strings, then decodes its output to confirm that the two
 * are inverses, and last runs the decoder alone on well-formed and malformed text. decode_text
 * sits between the decoder and the string comparisons. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/newtab/newtab.h"

namespace orbitnest::newtab {
namespace {

// A failed decode stays distinct from a decode to zero bytes: the first gives no value, the second
// an empty string.
std::optional<std::string> decode_text(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64Test, EncodesWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode("abcd"), "YWJjZA==");
  EXPECT_EQ(base64_encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

TEST(Base64Test, RoundTripsEveryByteValueAndLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74 and onward cycle through no
  // padding, two "=" and one "=".
  for (std::size_t length = 0; length <= bytes.size(); length += 37) {
    const auto part = bytes.substr(0, length);
    const auto encoded = base64_encode(part);
    // Integer division rounds up to whole groups: length 37 gives 39 / 3 * 4 = 52 characters.
    EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(decode_text(encoded), part) << length;
  }
}

TEST(Base64Test, DecoderRules) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // In "YW==" the W leaves four non-zero bits (0110) after the first byte; they are dropped, so it
  // decodes to "a" just as "YQ==" does.
  const Case cases[] = {
      {"YWJj", "abc"},
      {"YW Jj", "abc"},
      {" Y\tW\nJ\fj\r", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"", ""},
      {"  \n", ""},
      {"YWJ", std::nullopt},      // length not a multiple of four
      {"YW==", std::string(1, 'a')},
      {"Y===", std::nullopt},
      {"====", std::nullopt},
      {"YWI=YWI=", "abab"},       // "=" may end any group
      {"-_8=", "\xfb\xff"},
      {"+/8=", "\xfb\xff"},
      {"YW!j", std::nullopt},     // any other character fails, never skipped
      {"YW\vJj", std::nullopt},   // vertical tab is not skipped
      {"YW\xc3\xa9j", std::nullopt},
      {"=WJj", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(c.text), c.expected) << "«" << c.text << "»";
  }
}

}  // namespace
}  // namespace orbitnest::newtab
