/*
 * Pins the exact wording of summarize_text_diff, which lists the words found only in the new text
 * and falls back to sizes when there are none.
 */
#include "core/monitor/change_summary.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"

namespace orbitnest::monitor {
namespace {

// Words are split at whitespace and compared exactly, so a change of case makes a new word. A new
// word that occurs twice is listed twice.
TEST(ChangeSummaryTest, ListsNewWordsInOrder) {
  EXPECT_EQ(summarize_text_diff("a b c", "a b c d e d"), "New terms: d e d");
  EXPECT_EQ(summarize_text_diff("Price: 10", "Price: 12"), "New terms: 12");
  EXPECT_EQ(summarize_text_diff("word", "Word"), "New terms: Word");
}

// Reordered or removed words are not new, so only the sizes are reported.
TEST(ChangeSummaryTest, ReportsSizesWhenNoWordIsNew) {
  EXPECT_EQ(summarize_text_diff("a b c d", "d c a"), "Content changed (7 -> 5 chars)");
  // Sizes are bytes of the UTF-8 text.
  EXPECT_EQ(summarize_text_diff("\xC3\xA9t\xC3\xA9 x", "x"), "Content changed (7 -> 1 chars)");
  EXPECT_EQ(summarize_text_diff("a", ""), "Content changed (1 -> 0 chars)");
}

TEST(ChangeSummaryTest, StopsAfter24WordsAnd180Characters) {
  std::string many;
  for (int i = 0; i < 30; ++i) many += "w" + std::to_string(100 + i) + " ";
  // 24 words of 4 characters, 23 spaces and the 11-character prefix make 130, below the 180 limit.
  const std::string summary = summarize_text_diff("", many);
  EXPECT_TRUE(summary.ends_with("w123")) << summary;  // 24 words, no cut needed

  std::string long_words;
  for (int i = 0; i < 30; ++i) long_words += "abcdefgh" + std::to_string(10 + i) + " ";
  // Here 24 words would need 274 characters, so the text is cut, and the 180 include the dots.
  const std::string cut = summarize_text_diff("a", long_words);
  EXPECT_EQ(text::char_count(cut), 180u);
  EXPECT_TRUE(cut.ends_with("...")) << cut;

  // Two-byte letters show that the cut counts characters and does not split one.
  std::string accented;
  for (int i = 0; i < 30; ++i) accented += "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + std::to_string(i) + " ";
  const std::string cut_accented = summarize_text_diff("", accented);
  EXPECT_EQ(text::char_count(cut_accented), 180u);
  EXPECT_TRUE(text::is_valid_utf8(cut_accented));
  EXPECT_TRUE(cut_accented.ends_with("..."));
}

}  // namespace
}  // namespace orbitnest::monitor
