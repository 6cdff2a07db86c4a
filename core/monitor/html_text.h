#pragma once

// What a page monitor compares: the title and the visible text of an HTML document, read
// with a deliberately small scanner (no DOM), so that the same bytes always give the same text.

#include <optional>
#include <string>
#include <string_view>

namespace orbitnest::monitor {

// The text of the first title element with a few entities decoded and white space collapsed;
// none when there is no complete title element or its text is blank.
std::optional<std::string> extract_title_from_html(std::string_view html);

// Everything outside tags, with script and style elements left out, a few entities decoded
// and white space collapsed to single spaces. Never fails; may be empty.
std::string extract_visible_text_from_html(std::string_view html);

}  // namespace orbitnest::monitor
