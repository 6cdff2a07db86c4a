#pragma once

// The browsing history: one record per visited address, newest first, at most 1,500 records,
// in history.json of the data folder. Each window holds its own copy.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::persistence {

inline constexpr std::size_t kMaxHistoryEntries = 1500;

struct HistoryEntry {
  // Trimmed; compared byte for byte.
  std::string url;
  // The address itself when no title was known.
  std::string title;
  std::uint64_t visit_count = 1;
  std::uint64_t last_visited_ms = 0;

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct HistoryStore {
  // Position 0 is the most recent visit (after any record_visit; a loaded file keeps its order).
  std::vector<HistoryEntry> entries;

  // Never fail: a missing or unusable file gives an empty history.
  static HistoryStore load();
  static HistoryStore load_from(const std::filesystem::path& path);
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;

  // Counts a visit of a trackable address: one record per address, sorted newest first, capped.
  void record_visit(std::string_view address, std::string_view title);
  // Sets the title of a recorded address; a blank title changes nothing.
  void update_title(std::string_view address, std::string_view title);
  // Removes every record of the address; true when one was removed.
  bool remove_url(std::string_view address);
  void clear();
};

json::Value to_json(const HistoryEntry& entry);
json::Value to_json(const HistoryStore& store);
Result<void> read_json(const json::Value& value, HistoryEntry& out);
Result<void> read_json(const json::Value& value, HistoryStore& out);

}  // namespace orbitnest::persistence
