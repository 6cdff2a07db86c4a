#pragma once

#include <string>
#include <string_view>

namespace orbitnest::cdp {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD (one per maximal invalid
// subpart, as the WHATWG decoder does), so a damaged message still reads as text.
std::string utf8_lossy(std::string_view bytes);

// JSON text with every "\uXXXX" escape of a lone surrogate (one not forming a pair) replaced by
// "\uFFFD". The engine escapes lone surrogates of page strings that way, which strict JSON
// readers refuse; a reply must not be lost over one broken character.
std::string replace_lone_surrogate_escapes(std::string_view json_text);

}  // namespace orbitnest::cdp
