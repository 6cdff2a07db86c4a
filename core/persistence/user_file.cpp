#include "core/persistence/user_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/files/write_new_file.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;

// ".{name}.{16 hex digits}.tmp": a name nobody else picks, hidden in listings.
fs::path fresh_temporary_name(const fs::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().string(), random());
}

void sync_folder(const fs::path& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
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
    const fs::path temporary = fresh_temporary_name(target);
    if (const auto failure = files::write_new_file(temporary, text, 0600)) {
      if (failure->step == files::WriteFailure::Step::create && failure->errno_value == EEXIST) continue;
      return system_error(failure->errno_value);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      const int rename_errno = errno;
      ::unlink(temporary.c_str());
      return system_error(rename_errno);
    }
    sync_folder(folder);
    return {};
  }
  return Error("no free name for a temporary file beside " + target.string());
}

}  // namespace orbitnest::persistence
