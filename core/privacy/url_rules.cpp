/*
 * Rewrites and reduces addresses for the request path and the per-site settings. The two rewriting
 * rules parse the address, leave early with none when there is nothing to change, and otherwise
 * return the edited address written out again. The host rule also accepts text that does not
 * parse, and its result serves as a comparison key.
 */
#include "core/privacy/url_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/url/url.h"

namespace orbitnest::privacy {
namespace {

// Lower-cased first, so "UTM_Source" and "FBCLID" count too. Apart from the "utm_" prefix, only
// whole names match: "si" is removed, "size" stays.
bool is_tracking_param_name(std::string_view name) {
  static constexpr std::array<std::string_view, 13> kExactNames = {
      "gclid", "dclid", "yclid", "fbclid", "msclkid", "mc_cid", "mc_eid",
      "igshid", "_hsenc", "_hsmi", "ref_src", "si", "spm"};
  std::string lower = text::to_ascii_lower(name);
  if (lower.starts_with("utm_")) return true;
  return std::find(kExactNames.begin(), kExactNames.end(), lower) != kExactNames.end();
}

// 172.16.0.0/12, judged on the text as typed: the label after "172." is 16 to 31.
bool is_private_172_host(std::string_view host) {
  if (!host.starts_with("172.")) return false;
  std::string_view second = host.substr(4);
  second = second.substr(0, second.find('.'));
  if (second.empty() || !std::all_of(second.begin(), second.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  unsigned value = 0;
  auto [end, error] = std::from_chars(second.data(), second.data() + second.size(), value);
  // A number too large for the type is reported as an error and counts as not private.
  if (error != std::errc() || end != second.data() + second.size()) return false;
  return value >= 16 && value <= 31;
}

// Expects a lower-case host without brackets, as upgrade_to_https prepares it.
bool is_local_host(std::string_view host) {
  if (host == "localhost" || host == "0.0.0.0" || host == "::1") return true;
  if (host.ends_with(".local") || host.ends_with(".localhost") || host.ends_with(".internal")) return true;
  // A name without a dot, such as a bare machine name, counts as local.
  if (host.find('.') == std::string_view::npos) return true;
  if (host.starts_with("127.") || host.starts_with("10.") || host.starts_with("192.168.")) return true;
  return is_private_172_host(host);
}

}  // namespace

std::optional<std::string> strip_tracking_params(std::string_view input) {
  auto parsed = url::Url::parse(input);
  if (!parsed.has_value()) return std::nullopt;
  url::Url& address = *parsed;
  if (address.scheme() != "http" && address.scheme() != "https") return std::nullopt;

  auto pairs = address.query_pairs();
  if (pairs.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> kept;
  kept.reserve(pairs.size());
  for (auto& pair : pairs)
    if (!is_tracking_param_name(pair.first)) kept.push_back(std::move(pair));
  // Moving pairs out leaves the size of the list unchanged, so equal sizes mean nothing was
  // removed.
  if (kept.size() == pairs.size()) return std::nullopt;

  // With no pairs left the query is taken away as a whole instead of being written as an empty
  // list.
  if (kept.empty())
    address.set_query(std::nullopt);
  else
    address.set_query_pairs(kept);
  return address.href();
}

std::optional<std::string> upgrade_to_https(std::string_view input) {
  auto parsed = url::Url::parse(input);
  if (!parsed.has_value()) return std::nullopt;
  url::Url& address = *parsed;
  if (address.scheme() != "http") return std::nullopt;
  auto serialized_host = address.host();
  if (!serialized_host) return std::nullopt;

  // Brackets around an IPv6 host are cut off so that "[::1]" compares equal to "::1".
  std::string_view bare = *serialized_host;
  while (!bare.empty() && (bare.front() == '[' || bare.front() == ']')) bare.remove_prefix(1);
  while (!bare.empty() && (bare.back() == '[' || bare.back() == ']')) bare.remove_suffix(1);
  std::string host = text::to_ascii_lower(bare);
  if (host.empty() || is_local_host(host)) return std::nullopt;

  // The scheme change can be refused, in which case the caller keeps its address.
  if (!address.set_scheme("https")) return std::nullopt;
  return address.href();
}

std::string normalize_domain_host(std::string_view input) {
  std::string_view trimmed = text::trim(input);
  if (trimmed.empty()) return {};

  std::string host;
  if (auto parsed = url::Url::parse(trimmed); parsed.has_value()) {
    host = std::string(parsed->host().value_or(""));
  } else {
    // Text that does not parse is cut at the first "/", "?" or "#" and then at a colon:
    // "Example.com/news" gives "Example.com", lower-cased at the end.
    std::string_view cut = trimmed.substr(0, trimmed.find_first_of("/?#"));
    host = std::string(cut.substr(0, cut.find(':')));
  }

  std::string_view key = host;
  while (key.starts_with("www.")) key.remove_prefix(4);
  while (key.ends_with('.')) key.remove_suffix(1);
  return text::to_ascii_lower(key);
}

}  // namespace orbitnest::privacy
