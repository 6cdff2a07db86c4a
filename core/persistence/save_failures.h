#pragma once

// Which stores could not be saved, and why, so that the user hears of each failure once rather
// than at every change: a store is told of again when it fails for another reason, or when it
// fails again after a save of it succeeded. Stores are named as the user knows them
// ("Bookmarks", "History", ...). Not thread-safe: the caller guards one record.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::persistence {

struct SaveFailures {
  // The reason last told for each store that has not saved since.
  std::map<std::string, std::string, std::less<>> told;
};

struct SaveFailureNotice {
  std::string store;
  std::string reason;
  friend bool operator==(const SaveFailureNotice&, const SaveFailureNotice&) = default;
};

// The failure a save's result calls to tell: one for a reason not yet told since the store last
// saved; none otherwise. A success forgets the store's failure.
std::optional<SaveFailureNotice> notice_for_save(SaveFailures& failures, std::string_view store,
                                                 const Result<void>& result);

// The notices told at once in words, stores of one reason together, in the order they came:
// "Bookmarks could not be saved: <reason>", "History and Session could not be saved: <reason>",
// several reasons one after another, separated by "; ".
std::string save_notices_text(const std::vector<SaveFailureNotice>& notices);

}  // namespace orbitnest::persistence
