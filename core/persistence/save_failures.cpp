#include "core/persistence/save_failures.h"

namespace orbitnest::persistence {

std::optional<std::string> notice_for_save(SaveFailures& failures, std::string_view store,
                                           const Result<void>& result) {
  const auto known = failures.told.find(store);
  if (result) {
    if (known != failures.told.end()) failures.told.erase(known);
    return std::nullopt;
  }
  std::string reason = result.error().to_string();
  if (reason.empty()) reason = "unknown error";
  if (known != failures.told.end() && known->second == reason) return std::nullopt;
  std::string notice = std::string(store) + " could not be saved: " + reason;
  failures.told.insert_or_assign(std::string(store), std::move(reason));
  return notice;
}

}  // namespace orbitnest::persistence
