/*
 * Turns the results of saves into notices and joins notices into one text for the user. What was
 * already told lives in the caller's SaveFailures; the joining step reads only the notices it is
 * given.
 */
#include "core/persistence/save_failures.h"

#include <algorithm>

namespace orbitnest::persistence {

std::optional<SaveFailureNotice> notice_for_save(SaveFailures& failures, std::string_view store,
                                                 const Result<void>& result) {
  const auto known = failures.told.find(store);
  if (result) {
    if (known != failures.told.end()) failures.told.erase(known);
    return std::nullopt;
  }
  std::string reason = result.error().to_string();
  if (reason.empty()) reason = "unknown error";
  if (known != failures.told.end() && known->second == reason) return std::nullopt;
  // The reason is copied here because the next line moves it into the notice.
  failures.told.insert_or_assign(std::string(store), reason);
  return SaveFailureNotice{std::string(store), std::move(reason)};
}

std::string save_notices_text(const std::vector<SaveFailureNotice>& notices) {
  // A vector, not a map, so that reasons keep the order in which they first came.
  std::vector<std::pair<std::string, std::vector<std::string>>> by_reason;
  for (const auto& notice : notices) {
    auto group = std::find_if(by_reason.begin(), by_reason.end(),
                              [&](const auto& g) { return g.first == notice.reason; });
    if (group == by_reason.end()) group = by_reason.insert(by_reason.end(), {notice.reason, {}});
    if (std::find(group->second.begin(), group->second.end(), notice.store) == group->second.end())
      group->second.push_back(notice.store);
  }
  std::string text;
  for (const auto& [reason, stores] : by_reason) {
    if (!text.empty()) text += "; ";
    for (std::size_t i = 0; i < stores.size(); ++i) {
      // For three stores A, B and C, i = 1 adds ", " and i = 2 adds " and ", giving "A, B and C".
      if (i > 0) text += i + 1 == stores.size() ? " and " : ", ";
      text += stores[i];
    }
    text += " could not be saved: " + reason;
  }
  return text;
}

}  // namespace orbitnest::persistence
