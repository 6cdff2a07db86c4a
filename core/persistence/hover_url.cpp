// The two texts of the hover status box: the site part, shown in the host label, and the
// rest of the address after it.

#include <string>

#include "core/persistence/url_helpers.h"
#include "platform/base/text.h"
#include "platform/url/url.h"

namespace orbitnest::persistence {

std::optional<HoverUrlParts> split_hover_url_for_display(std::string_view address) {
  const std::string_view trimmed = text::trim(address);
  if (!is_trackable_url(trimmed)) return std::nullopt;

  auto parsed = url::Url::parse(trimmed);
  if (!parsed) return HoverUrlParts{std::string(trimmed), "", false};
  const url::Url& link = *parsed;
  const std::string_view scheme = link.scheme();

  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss") {
    const auto host = link.host();
    if (!host) return std::nullopt;
    HoverUrlParts parts;
    parts.warn = text::contains(text::to_ascii_lower(*host), "xn--") || !link.username().empty() ||
                 !link.password().empty();
    parts.head.append(scheme).append("://");
    if (link.has_credentials()) parts.head.append(link.username()).append("@");
    parts.head.append(*host);
    if (auto port = link.port()) parts.head.append(":").append(std::to_string(*port));

    const auto query = link.query();
    const auto fragment = link.fragment();
    const std::string_view path = link.path();
    if (!(path.empty() || path == "/") || query || fragment) parts.tail.append(path);
    if (query) parts.tail.append("?").append(*query);
    if (fragment) parts.tail.append("#").append(*fragment);
    return parts;
  }

  HoverUrlParts parts;
  parts.head = std::string(scheme) + ":";
  const std::size_t from = parts.head.size();
  // A cut inside a multi-byte character would split it: then the tail stays empty.
  const bool inside_character =
      from < trimmed.size() && (static_cast<unsigned char>(trimmed[from]) & 0xC0) == 0x80;
  if (from <= trimmed.size() && !inside_character) parts.tail = trimmed.substr(from);
  return parts;
}

}  // namespace orbitnest::persistence
