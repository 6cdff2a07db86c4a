#pragma once

// Which stores could not be saved, and why, so that the user hears of each failure once rather
// than at every change: a store is told of again when it fails for another reason, or when it
// fails again after a save of it succeeded. Stores are named as the user knows them
// ("Bookmarks", "History", ...). Not thread-safe: the caller guards one record.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::persistence {

struct SaveFailures {
  // The reason last told for each store that has not saved since.
  std::map<std::string, std::string, std::less<>> told;
};

// The notice a save's result calls for: "<store> could not be saved: <reason>" when the save
// failed for a reason not yet told since the store last saved; none otherwise. A success
// forgets the store's failure.
std::optional<std::string> notice_for_save(SaveFailures& failures, std::string_view store,
                                           const Result<void>& result);

}  // namespace orbitnest::persistence
