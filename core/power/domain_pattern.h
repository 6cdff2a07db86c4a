#pragma once

#include <string_view>

namespace orbitnest::power {

// Whether a boost's site pattern covers the page at `url`. "*" covers every page; otherwise
// the pattern names a domain (scheme, "*." and "www." prefixes and trailing slashes are
// ignored, letters compare without case) that covers itself and all its subdomains.
bool domain_matches_pattern(std::string_view url, std::string_view pattern);

}  // namespace orbitnest::power
