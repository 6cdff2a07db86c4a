#include "platform/files/write_new_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbitnest::files {

std::optional<WriteFailure> write_new_file(const std::filesystem::path& path,
                                           std::string_view bytes, mode_t mode) {
  using Step = WriteFailure::Step;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return WriteFailure{Step::create, errno};
  const auto fail = [&](Step step) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return WriteFailure{step, saved};
  };
  // The creation mask can only take bits away; a file system that widened them is set right.
  if (::fchmod(fd, mode) != 0) return fail(Step::restrict_mode);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(Step::write);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // A power loss after a rename must find these bytes, not an empty file.
  if (::fsync(fd) != 0) return fail(Step::flush);
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(path.c_str());
    return WriteFailure{Step::close, saved};
  }
  return std::nullopt;
}

}  // namespace orbitnest::files
