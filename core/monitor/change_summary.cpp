/*
 * Words one short line about how a page's text changed. Both texts are split into words, and words
 * absent from the old excerpt are listed in the order they appear; with none to list, the two
 * sizes are given instead.
 */
#include "core/monitor/change_summary.h"

#include <unordered_set>
#include <vector>

#include "core/monitor/words.h"
#include "platform/base/text.h"

namespace orbitnest::monitor {
namespace {

constexpr std::size_t kMaxNewWords = 24;
constexpr std::size_t kMaxSummaryChars = 180;

}  // namespace

std::string summarize_text_diff(std::string_view old_excerpt, std::string_view new_text) {
  const auto old_words = split_words(old_excerpt);
  // The set holds views into old_excerpt, so no word is copied.
  const std::unordered_set<std::string_view> known(old_words.begin(), old_words.end());

  std::string summary;
  std::size_t taken = 0;
  for (std::string_view word : split_words(new_text)) {
    if (taken == kMaxNewWords) break;
    if (known.contains(word)) continue;
    summary += taken == 0 ? "New terms: " : " ";
    summary += word;
    ++taken;
  }
  if (taken == 0) {
    return "Content changed (" + std::to_string(old_excerpt.size()) + " -> " +
           std::to_string(new_text.size()) + " chars)";
  }
  // 177 characters plus the three dots make exactly 180.
  if (text::char_count(summary) > kMaxSummaryChars)
    summary = std::string(text::first_chars(summary, kMaxSummaryChars - 3)) + "...";
  return summary;
}

}  // namespace orbitnest::monitor
