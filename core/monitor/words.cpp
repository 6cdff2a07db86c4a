/*
 * Splits text at white space and rejoins it with single spaces, leaving no space at either end.
 */
#include "core/monitor/words.h"

#include "platform/base/text.h"

namespace orbitnest::monitor {

// The views point into `text`, which must outlive them. Blank input gives an empty list, and "  a
// b " gives "a" and "b".
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::string_view rest = text::trim_start(text);
  while (!rest.empty()) {
    // A word ends where trimming the remainder would remove something.
    std::size_t end = 1;
    while (end < rest.size() && text::trim_start(rest.substr(end)).size() == rest.size() - end)
      ++end;
    words.push_back(rest.substr(0, end));
    rest = text::trim_start(rest.substr(end));
  }
  return words;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (std::string_view word : split_words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace orbitnest::monitor
