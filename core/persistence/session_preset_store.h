#pragma once

// Named sets of tabs saved from one space, to reopen with one command; most recently saved
// first, in session_presets.json of the data folder. One store per process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::persistence {

struct SessionPresetTab {
  std::string url;
  std::string title;
  bool pinned = false;

  friend bool operator==(const SessionPresetTab&, const SessionPresetTab&) = default;
};

struct SessionPreset {
  // Trimmed, not empty; unique among the presets, ASCII letter case ignored.
  std::string name;
  std::uint64_t created_ms = 0;
  std::vector<SessionPresetTab> tabs;
  // Positions in `tabs`, not checked by the store.
  std::optional<std::uint64_t> active_tab_index;
  std::optional<std::uint64_t> split_tab_index;

  friend bool operator==(const SessionPreset&, const SessionPreset&) = default;
};

struct SessionPresetStore {
  std::vector<SessionPreset> entries;

  static SessionPresetStore load();
  static SessionPresetStore load_from(const std::filesystem::path& path);
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;

  // Stores the preset first, replacing any of the same name; false for a blank name or no tabs.
  bool upsert(SessionPreset preset);
  const SessionPreset* find(std::string_view name) const;
  std::optional<SessionPreset> remove_at(std::size_t position);
};

json::Value to_json(const SessionPresetTab& tab);
json::Value to_json(const SessionPreset& preset);
json::Value to_json(const SessionPresetStore& store);
Result<void> read_json(const json::Value& value, SessionPresetTab& out);
Result<void> read_json(const json::Value& value, SessionPreset& out);
Result<void> read_json(const json::Value& value, SessionPresetStore& out);

}  // namespace orbitnest::persistence
