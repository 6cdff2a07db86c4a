#pragma once

// The title of a PDF shown in a page: the engine's PDF viewer names it by the document's own
// title, and the page that embeds the viewer has none of its own.

#include <string>
#include <string_view>

namespace orbitnest::cef::detail {

// What a PDF at that address is called before (or without) a title of its own: the last piece
// of its path, percent-decoded ("/docs/Annual%20Report.pdf?x=1#page=2" -> "Annual Report.pdf");
// the address without its scheme when the path names no file.
std::string pdf_title_from_address(std::string_view url);

// Whether the engine's title of the page at `url` is one the viewer gave it, rather than the
// engine's own stand-in for an untitled page (its address, with or without the scheme).
bool is_viewer_title(std::string_view title, std::string_view url);

}  // namespace orbitnest::cef::detail
