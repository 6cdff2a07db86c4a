#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbitnest::agent {

// The kind of an agent run: carry out a task in the tab, answer about the page, or answer
// across the tabs of the active space.
enum class AgentMode : std::uint8_t {
  Act = 0,
  Ask = 1,
  MultiTab = 2,
};

// "act", "ask", "multi_tab": the names stored in workflows.json.
std::string_view agent_mode_name(AgentMode mode);
std::optional<AgentMode> agent_mode_from_name(std::string_view name);

}  // namespace orbitnest::agent
