#pragma once

#include <string_view>

namespace orbitnest::filters {

// The registrable domain of a lower-case host ("news.example.co.uk" -> "example.co.uk") by
// the public suffix list the system ships; the host itself when it has none (a public
// suffix, an IP address, a single label). The view points into `host`. Any thread.
std::string_view registrable_domain(std::string_view host);

// The part of the host before its public suffix ("news.example.co.uk" -> "news.example"),
// empty when the host is a public suffix. The view points into `host`. Any thread.
std::string_view host_without_public_suffix(std::string_view host);

}  // namespace orbitnest::filters
