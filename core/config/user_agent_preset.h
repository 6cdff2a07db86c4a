#pragma once

// The user-agent choices the settings window offers; the chosen text is stored whole in
// `AppConfig::user_agent_override`.

#include <array>
#include <optional>
#include <string_view>

namespace orbitnest::config {

struct UserAgentPreset {
  // The control's tag, 0 to 2.
  int tag;
  std::string_view label;
  // Empty for the engine's own user agent.
  std::string_view user_agent;
};

inline constexpr std::array<UserAgentPreset, 3> kUserAgentPresets = {{
    {0, "Default (orbitnest)", ""},
    {1, "Safari macOS",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/18.2 Safari/605.1.15"},
    {2, "Firefox macOS",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:136.0) Gecko/20100101 Firefox/136.0"},
}};

// The preset with this tag; none for any other tag.
std::optional<UserAgentPreset> user_agent_preset_for_tag(int tag);

}  // namespace orbitnest::config
