#pragma once

#include <string>
#include <string_view>

namespace orbitnest::cdp {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD (one per maximal invalid
// subpart, as the WHATWG decoder does), so a damaged message still reads as text.
std::string utf8_lossy(std::string_view bytes);

}  // namespace orbitnest::cdp
