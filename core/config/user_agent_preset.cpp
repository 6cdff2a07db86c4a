/*
 * Uses the tag itself as the index into kUserAgentPresets, so each entry's tag must equal its
 * position there.
 */
#include "core/config/user_agent_preset.h"

namespace orbitnest::config {

std::optional<UserAgentPreset> user_agent_preset_for_tag(int tag) {
  if (tag < 0 || static_cast<std::size_t>(tag) >= kUserAgentPresets.size()) return std::nullopt;
  return kUserAgentPresets[static_cast<std::size_t>(tag)];
}

}  // namespace orbitnest::config
