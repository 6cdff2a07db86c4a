/*
 * Writes the text to a randomly named hidden file beside the target and renames it into place,
 * drawing a new name when one is taken.
 */
#include "core/persistence/user_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <random>

#include "platform/files/replace_file.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;

// ".{name}.{16 hex digits}.tmp": a name nobody else picks, hidden in listings.
fs::path fresh_temporary_name(const fs::path& target) {
  // One generator per thread, seeded separately, so no lock is needed.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().string(), random());
}

}  // namespace

Result<void> replace_user_file(const fs::path& target, std::string_view text) {
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Error(error.message());
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto failure = files::replace_file(target, fresh_temporary_name(target), text, 0600,
                                             files::StaleTemporary::keep);
    if (!failure) return {};
    // Only a name already taken at creation is retried, up to 100 times. The same errno from a
    // later step, or another error, ends the save at once.
    if (failure->step == files::ReplaceFailure::Step::create && failure->errno_value == EEXIST) continue;
    return system_error(failure->errno_value);
  }
  return Error("no free name for a temporary file beside " + target.string());
}

}  // namespace orbitnest::persistence
