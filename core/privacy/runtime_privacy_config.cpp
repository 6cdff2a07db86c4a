/*
 * Looks up a tab's own setting first and falls back to the global user agent, or to none for the
 * shield.
 */
#include "core/privacy/runtime_privacy_config.h"

#include "platform/base/text.h"

namespace orbitnest::privacy {

std::string RuntimePrivacyConfig::effective_ua_for_tab(std::uint64_t tab_id) const {
  if (auto found = tab_user_agents.find(tab_id); found != tab_user_agents.end()) {
    std::string_view tab_agent = text::trim(found->second);
    if (!tab_agent.empty()) return std::string(tab_agent);
  }
  return std::string(text::trim(user_agent_override));
}

std::optional<bool> RuntimePrivacyConfig::shield_override_for_tab(std::uint64_t tab_id) const {
  if (auto found = tab_shield_overrides.find(tab_id); found != tab_shield_overrides.end())
    return found->second;
  // None is distinct from false, which would force the shield off for this tab.
  return std::nullopt;
}

}  // namespace orbitnest::privacy
