#pragma once

// The built-in new-tab page and the addresses that stand for it.
//
// The model keeps a new tab under kNewtabUri; the engine is handed the page itself as a data
// address carrying the whole HTML in base64, so no file or server is involved. Blank text and
// "about:blank" count as new-tab addresses too, as does any base64 HTML data address (the page
// the engine reports back while it shows the new tab).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/enums.h"

namespace orbitnest::newtab {

// What a tab showing the new-tab page records as its address.
inline constexpr std::string_view kNewtabUri = "ob://newtab";
// The start of the data address the engine loads; the page's base64 follows it.
inline constexpr std::string_view kNewtabDataUriPrefix = "data:text/html;charset=utf-8;base64,";
inline constexpr std::string_view kAboutBlank = "about:blank";

// Whether `text` (white space around it ignored) is one of the new-tab address forms: empty,
// "ob://newtab" in any letter case, exactly "about:blank", or anything that begins exactly with
// kNewtabDataUriPrefix.
bool is_newtab_uri(std::string_view text);

// The self-contained new-tab page: a search form for `engine`, quick links and a shortcut
// strip in the process's key style. `theme` is the window's effective theme (0 dark, 1 light): 1
// gives the light colours, any other value the dark ones.
std::string newtab_html_with_engine(std::uint8_t theme, config::SearchEngine engine);
// kNewtabDataUriPrefix followed by the base64 of that page.
std::string newtab_data_uri_with_engine(std::uint8_t theme, config::SearchEngine engine);

// Standard base64 with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);
// Lenient on white space (ASCII white space anywhere is skipped) and on the URL-safe alphabet
// ("-" and "_" read as "+" and "/"), strict on everything else: any other character, a length
// that is not a multiple of four, or a group ending in "===" gives nothing. Each group of four
// is decoded on its own, so "=" may end any group.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace orbitnest::newtab
