#pragma once

// The saved layout of one window in session.json: spaces with their settings and groups, each
// space's tabs with url, title, pin and group, the active tab of each space, the active space
// and two switches. Nothing live is kept; restored tabs get new ids.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::state {

struct PersistedTab {
  std::string url;
  std::string title;
  bool pinned = false;
  std::optional<std::uint64_t> group_id;
};

struct PersistedTabGroup {
  std::uint64_t id = 0;
  std::string name;
  // 0 restores as the default group colour.
  std::uint32_t color_hex = 0;
  bool collapsed = false;
};

struct PersistedSpace {
  std::uint64_t id = 0;
  std::string name;
  std::vector<PersistedTab> tabs;
  std::optional<std::uint64_t> active_tab_index;
  bool isolated = false;
  // The isolated profile's name; written only when there is one.
  std::string storage_key;
  std::vector<PersistedTabGroup> tab_groups;
  // 0 restores as the default accent.
  std::uint32_t accent_hex = 0;
  // Empty: chosen from the name on restore.
  std::string icon_symbol;
  std::optional<bool> shield_enabled;
  std::string user_agent_override;
};

struct SessionSnapshot {
  std::vector<PersistedSpace> spaces;
  std::uint64_t active_space_id = 0;
  bool sidebar_open = true;
  bool bookmarks_bar_open = false;

  // None when there is no data folder or the file is missing or unusable.
  static std::optional<SessionSnapshot> load();
  static std::optional<SessionSnapshot> load_from(const std::filesystem::path& path);
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;
};

json::Value to_json(const PersistedTab& tab);
json::Value to_json(const PersistedTabGroup& group);
json::Value to_json(const PersistedSpace& space);
json::Value to_json(const SessionSnapshot& snapshot);
Result<void> read_json(const json::Value& value, PersistedTab& out);
Result<void> read_json(const json::Value& value, PersistedTabGroup& out);
Result<void> read_json(const json::Value& value, PersistedSpace& out);
Result<void> read_json(const json::Value& value, SessionSnapshot& out);

}  // namespace orbitnest::state
