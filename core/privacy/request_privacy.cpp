/*
 * Works out the changes for one request from the settings alone and returns them for the caller to
 * apply; only the address rewriting depends on the resource type.
 */
#include "core/privacy/request_privacy.h"

#include "core/privacy/url_rules.h"

namespace orbitnest::privacy {

RequestPrivacy apply_privacy_rules(const RuntimePrivacyConfig& config, std::string_view url,
                                   std::string_view resource_type, std::uint64_t tab_id) {
  RequestPrivacy privacy;
  if (resource_type == "document") {
    std::optional<std::string> stripped;
    if (config.strip_tracking_params) stripped = strip_tracking_params(url);
    std::optional<std::string> upgraded;
    // Works on the stripped address if there is one, so the upgrade keeps that change.
    if (config.https_only_mode) upgraded = upgrade_to_https(stripped ? std::string_view(*stripped) : url);
    // The upgraded address already contains the stripping; with neither, the field stays empty.
    privacy.rewritten_url = upgraded ? std::move(upgraded) : std::move(stripped);
  }
  if (config.send_gpc) privacy.headers.emplace_back("Sec-GPC", "1");
  if (config.send_dnt) privacy.headers.emplace_back("DNT", "1");
  if (std::string agent = config.effective_ua_for_tab(tab_id); !agent.empty())
    privacy.headers.emplace_back("User-Agent", std::move(agent));
  privacy.shield_override = config.shield_override_for_tab(tab_id);
  return privacy;
}

}  // namespace orbitnest::privacy
