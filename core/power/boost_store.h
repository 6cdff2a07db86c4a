#pragma once

// Boosts: the user's own CSS and JavaScript for the sites that match a domain pattern, kept
// in "boosts.json" and injected when a matching page finishes loading.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::power {

struct BoostEntry {
  std::string id;              // "boost_{creation ms}_{count after adding}", counting on past ids in use
  std::string name;            // trimmed
  std::string domain_pattern;  // trimmed; see domain_matches_pattern
  std::string css;             // exactly as entered
  std::string js;              // exactly as entered
  bool enabled = true;
};

struct BoostStore {
  std::vector<BoostEntry> entries;  // newest first

  // Never fails: a missing data folder or a missing or unreadable file gives an empty store.
  static BoostStore load();
  Result<void> save() const;

  // The new id, or none when the name or the pattern is blank or the CSS and JavaScript are
  // both blank.
  std::optional<std::string> add(std::string_view name, std::string_view domain_pattern,
                                 std::string_view css, std::string_view js);
  // Removes every entry with the id.
  bool remove(std::string_view id);
  // The new enabled value of the first entry with the id.
  std::optional<bool> toggle(std::string_view id);

  // The enabled boosts whose pattern matches, in store order.
  std::vector<const BoostEntry*> matching_for_url(std::string_view url) const;
  // The script to run on a page with this address, or none when no enabled boost matches.
  std::optional<std::string> injection_js_for_url(std::string_view url) const;
};

}  // namespace orbitnest::power
