#pragma once

// Tabs closed into the archive for reopening later, newest first, at most 500, one per space
// and address, in archived_tabs.json of the data folder. One store per process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::persistence {

inline constexpr std::size_t kMaxArchivedTabs = 500;

struct ArchivedTabEntry {
  // The record's id within the archive (not a tab id).
  std::uint64_t id = 0;
  std::uint64_t space_id = 0;
  std::string space_name;
  std::string url;
  std::string title;
  std::uint64_t archived_ms = 0;

  friend bool operator==(const ArchivedTabEntry&, const ArchivedTabEntry&) = default;
};

struct ArchivedTabsStore {
  // Position 0 is the most recently archived tab.
  std::vector<ArchivedTabEntry> entries;

  static ArchivedTabsStore load();
  static ArchivedTabsStore load_from(const std::filesystem::path& path);
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;

  // The new record's id (one more than the largest), or none for an untrackable address.
  std::optional<std::uint64_t> archive(std::uint64_t space_id, std::string_view space_name,
                                       std::string_view address, std::string_view title);
  std::optional<ArchivedTabEntry> take_by_id(std::uint64_t id);
  bool remove_by_id(std::uint64_t id);
  void clear();
};

json::Value to_json(const ArchivedTabEntry& entry);
json::Value to_json(const ArchivedTabsStore& store);
Result<void> read_json(const json::Value& value, ArchivedTabEntry& out);
Result<void> read_json(const json::Value& value, ArchivedTabsStore& out);

}  // namespace orbitnest::persistence
