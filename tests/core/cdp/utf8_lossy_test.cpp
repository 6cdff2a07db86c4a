/*
 * Tests two repairs of engine text: bytes that are not valid UTF-8, and JSON escapes that name
 * half of a surrogate pair. Both put U+FFFD in place of the bad part and leave the rest unchanged.
 */
#include "core/cdp/utf8_lossy.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orbitnest::cdp {
namespace {

TEST(Utf8LossyTest, ReplacesEachInvalidSequenceOnce) {
  using namespace std::literals;
  // U+FFFD in its three UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // A cut-off but valid start, E2 9C, counts as one error. In ED A0 80 the second byte is already
  // impossible after ED, so each of the three bytes is replaced separately.
  const std::vector<Case> cases = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r},          // overlong
      {"\xED\xA0\x80", r + r + r},  // surrogate
      {"\xE2\x9C", r},              // truncated at the end
      {"\xE2\x9C"
       "x",
       r + "x"},
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"nul\0byte"s, "nul\0byte"s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orbitnest::cdp

namespace orbitnest::cdp {
namespace {

TEST(LoneSurrogateEscapeTest, OnlyUnpairedSurrogateEscapesAreReplaced) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {R"("a\ud800b")", R"("a\uFFFDb")"},
      {R"("\uDC00x")", R"("\uFFFDx")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},  // a pair stays
      {R"("\ud83d\ud83d\ude00")", R"("\uFFFD\ud83d\ude00")"},
      {R"("\ude00\ud83d")", R"("\uFFFD\uFFFD")"},
      {R"("\\ud800")", R"("\\ud800")"},  // an escaped backslash, then text
      {R"("\u00e9\n\"")", R"("\u00e9\n\"")"},
      {R"("\ud80")", R"("\ud80")"},  // not a whole escape: left for the reader
  };
  for (const auto& c : cases)
    EXPECT_EQ(replace_lone_surrogate_escapes(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orbitnest::cdp
