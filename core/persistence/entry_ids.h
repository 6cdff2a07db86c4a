#pragma once

// The ids of list entries made by the stores: "{prefix}{ms}_{n}", where n is one more than the
// number of entries held. Two entries made within one millisecond, or after a removal, would
// get the same text; an entry taking another's id would replace it and share its files, so
// n counts on until the id is free.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbitnest::persistence {

// `entries` is a list of records with a text member `id`.
template <typename Entries>
std::string unused_entry_id(std::string_view prefix, std::uint64_t ms, const Entries& entries) {
  const auto in_use = [&](const std::string& id) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == id; });
  };
  for (std::uint64_t n = static_cast<std::uint64_t>(entries.size()) + 1;; ++n) {
    std::string id = std::string(prefix) + std::to_string(ms) + "_" + std::to_string(n);
    if (!in_use(id)) return id;
  }
}

}  // namespace orbitnest::persistence
