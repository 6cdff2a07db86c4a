#pragma once

// The engine-facing half of the shield's decision for one request, shared by the shield
// itself and by the tools that check it against recorded requests.

#include <string_view>

namespace orbitnest::filters {
class Engine;
}

namespace orbitnest::adblock {

// The cheap tests that come before any parsing: at least 7 bytes, not a page navigation
// ("document"), and an address that starts with "http://" or "https://" exactly.
bool is_checked_request(std::string_view url, std::string_view resource_type);

// The page a request is judged from: its frame's address when that is http(s), else the
// request's own address (an "about:blank" frame, no frame at all).
std::string_view request_source(std::string_view url, std::string_view frame_url);

// Whether the engine blocks the request (method "GET"); a request the engine cannot make
// from the two addresses is not blocked.
bool engine_blocks(const filters::Engine& engine, std::string_view url, std::string_view source,
                   std::string_view resource_type);

}  // namespace orbitnest::adblock
