#pragma once

// The pure URL rules of the request path, usable from any thread. None of them fails: what
// they cannot handle gives none (or the empty text), and the caller keeps its URL.

#include <optional>
#include <string>
#include <string_view>

namespace orbitnest::privacy {

// The http(s) URL without its tracking parameters ("utm_*", "gclid", "fbclid", ...), the
// remaining query written again as form-urlencoded pairs. None when nothing was removed, so
// an untouched URL keeps its exact query encoding.
std::optional<std::string> strip_tracking_params(std::string_view url);

// The http URL with the scheme https, or none for other schemes and for local hosts
// (localhost, single-label names, private IPv4 ranges, ".local", ".internal", ...).
std::optional<std::string> upgrade_to_https(std::string_view url);

// The host key of a URL or of a typed domain: leading "www." labels and trailing dots
// removed, lower-cased. Empty when there is no host. The one key used by site permissions,
// the password vault and other per-site settings.
std::string normalize_domain_host(std::string_view text);

}  // namespace orbitnest::privacy
