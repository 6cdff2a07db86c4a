// The per-site settings: zoom and permissions, keyed by the normalised host of an address.

#include <algorithm>

#include "core/config/app_config.h"
#include "core/privacy/url_rules.h"

namespace orbitnest::config {
namespace {

constexpr std::uint16_t kMinZoomPercent = 50;
constexpr std::uint16_t kMaxZoomPercent = 300;

// Applied when reading as well as when storing, because a value loaded from config.json may lie
// outside the range: 400 gives 300 and 10 gives 50.
std::uint16_t clamp_zoom(std::uint16_t percent) {
  return std::clamp(percent, kMinZoomPercent, kMaxZoomPercent);
}

}  // namespace

std::uint16_t AppConfig::zoom_for_url(std::string_view address) const {
  const std::string host = privacy::normalize_domain_host(address);
  // An address that yields no host falls through to the general default.
  if (!host.empty()) {
    if (auto found = domain_zoom.find(host); found != domain_zoom.end()) return clamp_zoom(found->second);
  }
  return clamp_zoom(default_zoom_percent);
}

void AppConfig::set_domain_zoom(std::string_view address, std::uint16_t percent) {
  const std::string host = privacy::normalize_domain_host(address);
  if (host.empty()) return;
  // A site set to the default keeps no entry of its own, so it follows later changes of the
  // default. With a default of 100, choosing 100 removes the entry, while choosing 400 stores 300.
  if (percent == clamp_zoom(default_zoom_percent)) {
    domain_zoom.erase(host);
  } else {
    domain_zoom[host] = clamp_zoom(percent);
  }
}

privacy::PermissionPolicy AppConfig::effective_permission(std::string_view address,
                                                          privacy::PermissionKind kind) const {
  const std::string host = privacy::normalize_domain_host(address);
  if (!host.empty()) {
    if (auto rule = site_permissions.find(host); rule != site_permissions.end()) {
      // A rule may exist for the host and still leave this kind unset; the search then goes on to
      // the defaults. A site rule of Ask counts as set and wins over a different default.
      if (const auto& policy = rule->second.policy(kind)) return *policy;
    }
  }
  if (auto found = default_permissions.find(std::string(privacy::settings_key(kind)));
      found != default_permissions.end())
    return found->second;
  return privacy::PermissionPolicy::Ask;
}

void AppConfig::set_site_permission(std::string_view address, privacy::PermissionKind kind,
                                    std::optional<privacy::PermissionPolicy> policy) {
  const std::string host = privacy::normalize_domain_host(address);
  if (host.empty()) return;
  // Creates an empty rule when the host has none, so unsetting and setting share one path.
  auto& rule = site_permissions[host];
  rule.policy(kind) = policy;
  // Removes a rule that no longer sets any kind, including one just created above. It must stay
  // last, as erasing invalidates the reference.
  if (rule.is_empty()) site_permissions.erase(host);
}

}  // namespace orbitnest::config
