#pragma once

// Small text helpers shared by every module. Texts are UTF-8; "ASCII case" helpers change only
// the letters A-Z and a-z, as the browser compares names, hosts and keywords that way.

#include <string>
#include <string_view>

namespace orbitnest::text {

// Removes white space at both ends: ASCII white space and the other Unicode White_Space
// characters (no-break space, line and paragraph separators, ideographic space, ...).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Only space, tab, line feed, carriage return, form feed and vertical tab.
std::string_view trim_ascii(std::string_view s);

std::string to_ascii_lower(std::string_view s);
std::string to_ascii_upper(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool contains(std::string_view haystack, std::string_view needle);

// The first `count` characters (Unicode scalar values, not bytes) of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t count);
// The number of characters (Unicode scalar values) of valid UTF-8 text.
std::size_t char_count(std::string_view s);

bool is_valid_utf8(std::string_view s);

}  // namespace orbitnest::text
