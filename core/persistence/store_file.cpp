#include "core/persistence/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/state/clock.h"
#include "platform/files/write_new_file.h"
#include "platform/user_dirs/user_dirs.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;

Error last_system_error() { return system_error(errno); }

// Writes the temporary file from nothing: a stale one (from an interrupted save, possibly
// with a wider mode, possibly a link planted there) is removed first, and the new one is
// created exclusively with mode 0600, so the contents are never readable by others; it is on
// stable storage before the rename, so a power loss cannot leave an empty store.
Result<void> write_private_file(const fs::path& path, std::string_view text) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_system_error();
  if (const auto failure = files::write_new_file(path, text, 0600))
    return system_error(failure->errno_value);
  return {};
}

// Keeps the file that is about to be replaced under a new name. A hard link keeps the target
// in place until the rename replaces it, so there is no moment without a store file; a copy
// serves where links are not possible.
Result<void> keep_copy_aside(const fs::path& target) {
  const std::uint64_t now = state::now_unix_ms();
  for (std::uint64_t attempt = 0; attempt < 100; ++attempt) {
    const fs::path aside = unloadable_copy_path(target, now + attempt);
    if (::link(target.c_str(), aside.c_str()) == 0) return {};
    if (errno == EEXIST) continue;
    std::error_code error;
    if (fs::copy_file(target, aside, fs::copy_options::none, error)) {
      ::chmod(aside.c_str(), 0600);
      return {};
    }
    if (error == std::errc::file_exists) continue;
    return Error(error.message());
  }
  return Error("no free name to keep the old file under");
}

void sync_folder(const fs::path& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

}  // namespace

std::optional<fs::path> data_dir() {
  auto app_data = user_dirs::app_data_dir();
  if (!app_data) return std::nullopt;
  return *app_data / "orbitnest";
}

std::optional<fs::path> data_file_path(std::string_view name) {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / name;
}

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("json.tmp");
  return temporary;
}

fs::path unloadable_copy_path(const fs::path& target, std::uint64_t unix_ms) {
  fs::path aside = target;
  aside += ".unreadable-" + std::to_string(unix_ms);
  return aside;
}

std::optional<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

Result<void> write_file_atomic(const fs::path& target, std::string_view text,
                               OnUnloadableTarget on_unloadable) {
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Error(error.message());
  }
  const fs::path temporary = temporary_path_for(target);
  OB_TRY(write_private_file(temporary, text));
  if (on_unloadable == OnUnloadableTarget::KeepAside) {
    if (auto kept = keep_copy_aside(target); !kept)
      return std::move(kept).error().context("could not keep the unreadable " +
                                             target.filename().string() + " aside");
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return last_system_error();
  sync_folder(folder);
  return {};
}

}  // namespace orbitnest::persistence
