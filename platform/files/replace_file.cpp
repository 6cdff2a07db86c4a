/*
 * Swaps a file's content by writing a temporary file, renaming it over the target and then
 * flushing the folder that holds the name.
 */
#include "platform/files/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files/write_new_file.h"

namespace orbitnest::files {
namespace {

void sync_folder(const std::filesystem::path& folder) {
  // A target given as a bare file name has an empty parent path, which open would refuse, so the
  // current folder stands in for it.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return;
  (void)::fsync(dir);
  ::close(dir);
}

}  // namespace

std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target,
                                           const std::filesystem::path& temporary,
                                           std::string_view bytes,
                                           mode_t mode,
                                           StaleTemporary stale) {
  using Step = ReplaceFailure::Step;
  // ENOENT only means that there was nothing stale to clear.
  if (stale == StaleTemporary::remove && ::unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return ReplaceFailure{Step::clear, errno};
  // A failed write removes what it created; a name that was taken is not ours to remove.
  if (const auto failure = write_new_file(temporary, bytes, mode))
    return ReplaceFailure{failure->step == WriteFailure::Step::create ? Step::create : Step::write,
                          failure->errno_value};
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    // Saved first because the unlink that follows may overwrite errno, and the caller needs the
    // reason the rename failed.
    const int rename_errno = errno;
    ::unlink(temporary.c_str());
    return ReplaceFailure{Step::rename, rename_errno};
  }
  sync_folder(target.parent_path());
  return std::nullopt;
}

}  // namespace orbitnest::files
