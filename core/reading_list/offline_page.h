#pragma once

// The offline copies of a saved article: the small Markdown-to-HTML conversion and the
// self-contained, themed page around it. Everything that comes from the page is escaped.

#include <string>
#include <string_view>

namespace orbitnest::reading_list {

// "&", "<", ">" and the double quote as entities; apostrophes stay.
std::string escape_html(std::string_view text);

// Blocks separated by an empty line become headings (#, ##, ###), a list (- ), a quote (> )
// or paragraphs; nothing else of Markdown is understood, and all text is escaped.
std::string markdown_to_html_body(std::string_view markdown);

// The whole offline page for an article, in the light or the dark palette. `title` and `url`
// are raw text; `body` is the converted Markdown.
std::string offline_page_html(std::string_view title, std::string_view url, std::string_view body,
                              bool dark);

}  // namespace orbitnest::reading_list
