#pragma once

// How addresses are judged, shown and stored everywhere: whether an address may be recorded,
// the short site text of an address, a free file name in a folder, and the two parts of the
// hover status text. Callable from any thread; none fails.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbitnest::persistence {

// Whether an address may enter history, bookmarks, the archive, suggestions and site
// settings: not blank, not a new-tab address, not an "ob://", "data:" or "about:" address.
bool is_trackable_url(std::string_view address);

// The host of an address as typed, port and user part included, without a leading "www."
// (lower case only); a view into `address`.
std::string_view extract_host(std::string_view address);
// extract_host of the trimmed address, as a copy.
std::string format_domain(std::string_view address);

// The longest file name the usual file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The name cut to at most `max_bytes` bytes, as other browsers do with a name too long to be
// saved: its extension (a short last part after a dot) kept, the rest cut at a UTF-8 character
// boundary. A name that fits is given as it is.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = kMaxFileNameBytes);

// A path in `folder` for a file suggested as `suggested_name` that does not exist yet:
// "name.ext", then "name (1).ext", "name (2).ext", ..., each name no longer than
// kMaxFileNameBytes (fit_file_name).
std::filesystem::path unique_download_path(const std::filesystem::path& folder,
                                           std::string_view suggested_name);

struct HoverUrlParts {
  // Scheme and authority.
  std::string head;
  // Path, query and fragment.
  std::string tail;
  // A punycode host or credentials in the address.
  bool warn = false;

  friend bool operator==(const HoverUrlParts&, const HoverUrlParts&) = default;
};

// None for addresses that are not trackable (and web addresses without a host).
std::optional<HoverUrlParts> split_hover_url_for_display(std::string_view address);

}  // namespace orbitnest::persistence
