/*
 * Checks that base64 encoding and decoding undo each other at each padding length, and that a
 * foreign character or a space makes decoding give no value.
 */
#include "platform/cef/bytes.h"

#include <gtest/gtest.h>

namespace orbitnest::cef::detail {
namespace {

TEST(EngineBase64, RoundTripsAndRefusesWhatIsNotBase64) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The last case passes its length, since a plain literal would end at the zero byte.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\xff\x00\xfe", 3), "/wD+"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(encode_base64(bytes), c.text);
    EXPECT_EQ(decode_base64(c.text), bytes) << c.text;
  }
  EXPECT_EQ(decode_base64("Zm9v!"), std::nullopt);
  EXPECT_EQ(decode_base64("Zm 9v"), std::nullopt);
}

}  // namespace
}  // namespace orbitnest::cef::detail
