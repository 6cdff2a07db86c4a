#pragma once

// Watched pages, newest first, in "monitors.json": each with the hash and an excerpt of its
// visible text at the last baseline, and a summary of the last change found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::monitor {

// How much of the visible text is kept to word the next change summary.
inline constexpr std::size_t kExcerptChars = 2000;

struct PageMonitorEntry {
  std::string id;  // "mon_{creation ms}_{count before + 1}", counting on past ids in use
  std::string url;
  std::string title;
  std::uint64_t last_checked_ms = 0;
  std::string last_hash;     // of the baseline or the last detected change
  std::string last_excerpt;  // its first kExcerptChars characters
  bool changed = false;
  std::string change_summary;
  // Kept and carried along; checks follow the browser's own poll, not this.
  std::uint16_t interval_minutes = 60;
};

struct PageMonitorStore {
  std::vector<PageMonitorEntry> entries;  // newest first

  static PageMonitorStore load();
  Result<void> save() const;

  // Creates a monitor with this text as its baseline, or re-baselines the one with the same
  // (trimmed) address; none when the address is blank.
  std::optional<std::string> add_or_update(std::string_view url, std::string_view title,
                                           std::string_view text);
  // Records one check; true when the page changed.
  bool apply_check_result(std::string_view id, std::string_view title, std::string_view text,
                          std::string_view hash);
  bool remove(std::string_view id);
};

}  // namespace orbitnest::monitor
