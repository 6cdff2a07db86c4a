#include "platform/base/text.h"

#include <gtest/gtest.h>

namespace orbitnest::text {
namespace {

TEST(TextTest, TrimRemovesAsciiAndUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x\xE2\x80\xA8\xE3\x80\x80"), "x");  // NBSP, line separator, ideographic
  EXPECT_EQ(trim(" \xC2\xA0 "), "");
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");  // a letter is kept whole
  EXPECT_EQ(trim_ascii("\xC2\xA0x "), "\xC2\xA0x");
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x "), "  x");
}

// Invalid UTF-8 is kept as it is: no byte of it is taken for white space, and no real
// character next to it is removed with it.
TEST(TextTest, TrimTakesOnlyWholeValidSequencesForWhiteSpace) {
  const struct {
    const char* input;
    const char* trimmed;
  } cases[] = {
      {"abc\xE2\x80" "5", "abc\xE2\x80" "5"},
      {"\xE2\x80" "5abc", "\xE2\x80" "5abc"},
      {"x\xE2\x80\x7F", "x\xE2\x80\x7F"},
      {"x\xE2\x80", "x\xE2\x80"},
      {"x\xE2\x80 ", "x\xE2\x80"},
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},  // zero width space is not white space
      {"\xE2\x80\x80x\xE2\x80\x8A", "x"},   // en quad .. hair space are
      {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},
      {"\xC2x\xC2", "\xC2x\xC2"},
      {"\xE3\x80" "a", "\xE3\x80" "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.input), c.trimmed) << ::testing::PrintToString(std::string(c.input));
  }
}

TEST(TextTest, AsciiCaseLeavesOtherLettersAlone) {
  EXPECT_EQ(to_ascii_lower("HeLLo \xC3\x89"), "hello \xC3\x89");
  EXPECT_TRUE(equals_ignore_ascii_case("KaGi", "kagi"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));
}

TEST(TextTest, CharactersAreCountedNotBytes) {
  EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_chars("abc", 10), "abc");
  EXPECT_EQ(char_count("h\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

TEST(TextTest, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},        {"\xC3\xA9", true},   {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},        {"\xC0\xAF", false},  {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\xFF", false}, {"a\xE2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace orbitnest::text
