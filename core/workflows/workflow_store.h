#pragma once

// Saved prompts with the agent mode they run in, kept in workflows.json. Three starter
// workflows stand in for a missing or empty file; the user's own are appended after them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agent/agent_mode.h"
#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::workflows {

struct WorkflowEntry {
  std::string id;
  std::string name;
  std::string prompt;
  agent::AgentMode mode = agent::AgentMode::Ask;
  bool builtin = false;

  friend bool operator==(const WorkflowEntry&, const WorkflowEntry&) = default;
};

struct WorkflowStore {
  std::vector<WorkflowEntry> entries;

  static constexpr std::string_view kFileName = "workflows.json";

  // The three starter workflows.
  static WorkflowStore starter_defaults();
  // Never fails: a missing, unreadable, malformed or empty file gives the starters.
  static WorkflowStore load();
  static WorkflowStore load_from(const std::filesystem::path& path);
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;

  // Appends a user workflow and gives its id ("wf_<slug>_<n>"); nothing when the trimmed name
  // or prompt is empty. The caller saves.
  std::optional<std::string> add(std::string_view name, std::string_view prompt, agent::AgentMode mode);
  // Removes every entry with this id; whether anything was removed.
  bool remove(std::string_view id);

  friend bool operator==(const WorkflowStore&, const WorkflowStore&) = default;
};

Result<void> read_json(const json::Value& value, WorkflowEntry& entry);
Result<void> read_json(const json::Value& value, WorkflowStore& store);
json::Value to_json(const WorkflowEntry& entry);
json::Value to_json(const WorkflowStore& store);

// "My Daily Report!" -> "my_daily_report".
std::string workflow_slug(std::string_view name);

}  // namespace orbitnest::workflows
