#pragma once

#include <string>
#include <string_view>

namespace orbitnest::power {

// `text` as a double-quoted JSON string literal that is also safe to embed anywhere in a
// script: besides the JSON escapes, "<" is written as \u003c (so "</script>" cannot end an
// enclosing script element) and the line and paragraph separators U+2028 and U+2029 as
// \u2028 and \u2029 (older script parsers end a line at them). Bytes that are not valid UTF-8
// become U+FFFD.
std::string js_string_literal(std::string_view text);

}  // namespace orbitnest::power
