#pragma once

#include <string>
#include <string_view>

namespace orbitnest::monitor {

// One line on what changed between the stored excerpt and the new visible text: the words
// that are new (at most 24, at most 180 characters in all), or the two sizes when words were
// only removed or reordered.
std::string summarize_text_diff(std::string_view old_excerpt, std::string_view new_text);

}  // namespace orbitnest::monitor
