/*
 * Decides whether a site pattern covers a page by reducing both to a bare lower-case domain and
 * comparing them from the right. The pattern is cleaned here, while the page's host comes from
 * normalize_domain_host.
 */
#include "core/power/domain_pattern.h"

#include <string>

#include "core/privacy/url_rules.h"
#include "platform/base/text.h"

namespace orbitnest::power {
namespace {

void remove_leading(std::string_view& text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

}  // namespace

bool domain_matches_pattern(std::string_view url, std::string_view pattern) {
  std::string_view rest = text::trim(pattern);
  remove_leading(rest, "http://");
  remove_leading(rest, "https://");
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // A pattern of only a scheme or slashes covers nothing.
  if (rest.empty()) return false;
  const std::string lowered = text::to_ascii_lower(rest);
  // Answered before the host is looked up, so "*" also covers pages without a host.
  if (lowered == "*") return true;

  const std::string host = privacy::normalize_domain_host(url);
  if (host.empty()) return false;

  std::string_view base = lowered;
  // A bare "*." leaves an empty base, which matches nothing because the host never ends in a dot.
  if (base.starts_with("*.")) base.remove_prefix(2);
  remove_leading(base, "www.");
  if (host == base) return true;
  // The dot check keeps matches on label borders: for base "example.com" (11 characters),
  // "shop.example.com" (16) has a dot at index 4 and matches, while "myexample.com" (13) has "y"
  // at index 1 and does not.
  return host.size() > base.size() && std::string_view(host).ends_with(base) &&
         host[host.size() - base.size() - 1] == '.';
}

}  // namespace orbitnest::power
