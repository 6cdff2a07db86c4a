#pragma once

#include <string_view>

namespace orbitnest::privacy {

// `text` without leading and trailing Unicode white space (the White_Space property: ASCII
// blanks and controls 9-13, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). The view points into `text`.
std::string_view trim_white_space(std::string_view text);

// Whether `text` holds nothing but white space.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace orbitnest::privacy
