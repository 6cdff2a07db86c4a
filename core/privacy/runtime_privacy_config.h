#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace orbitnest::privacy {

// The privacy settings as the request filter needs them on the engine's network thread.
// One instance per process sits behind a reader-writer lock: the UI thread replaces it whole
// after a settings change (and edits the two per-tab maps when spaces change); the request
// filter reads it for every request. The default has no overrides and all four switches off.
struct RuntimePrivacyConfig {
  // Already trimmed; empty keeps the engine's own user agent.
  std::string user_agent_override;
  // The shield override of the tab's space: true forces the shield on, false off.
  std::unordered_map<std::uint64_t, bool> tab_shield_overrides;
  // The user-agent override of the tab's space; entries are never empty.
  std::unordered_map<std::uint64_t, std::string> tab_user_agents;
  // Document requests only.
  bool strip_tracking_params = false;
  bool https_only_mode = false;
  // Every request.
  bool send_gpc = false;
  bool send_dnt = false;

  // The tab's own user agent when it is not blank after trimming, else the global override
  // trimmed. Empty means: set no "User-Agent" header.
  std::string effective_ua_for_tab(std::uint64_t tab_id) const;
  // None means: follow the global shield switch.
  std::optional<bool> shield_override_for_tab(std::uint64_t tab_id) const;
};

}  // namespace orbitnest::privacy
