/*
 * Maps run modes to their stored names and back; matching is exact and case-sensitive, and an
 * unknown name gives nullopt instead of a default mode.
 */
#include "core/agent/agent_mode.h"

namespace orbitnest::agent {

std::string_view agent_mode_name(AgentMode mode) {
  switch (mode) {
    case AgentMode::Act: return "act";
    case AgentMode::Ask: return "ask";
    case AgentMode::MultiTab: return "multi_tab";
  }
  // Reached only by a value outside the enumerators.
  return "act";
}

std::optional<AgentMode> agent_mode_from_name(std::string_view name) {
  if (name == "act") return AgentMode::Act;
  if (name == "ask") return AgentMode::Ask;
  if (name == "multi_tab") return AgentMode::MultiTab;
  return std::nullopt;
}

}  // namespace orbitnest::agent
