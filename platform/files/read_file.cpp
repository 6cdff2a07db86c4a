/*
 * Loads a file into a string through plain POSIX calls and, when the open or a read fails, hands
 * back the errno with no bytes.
 */
#include "platform/files/read_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace orbitnest::files {

bool FileRead::missing() const { return errno_value == ENOENT || errno_value == ENOTDIR; }

bool FileRead::access_refused() const { return errno_value == EACCES || errno_value == EPERM; }

FileRead read_file_bytes(const std::filesystem::path& path, std::size_t limit) {
  FileRead result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.errno_value = errno;
    return result;
  }
  char buffer[16384];
  while (result.bytes.size() < limit) {
    // Asking for no more than what is left of the limit keeps the result from ever passing it.
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - result.bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.errno_value = errno;
      // What was read before the error is dropped, so a failure never carries part of a file.
      result.bytes.clear();
      break;
    }
    if (got == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return result;
}

}  // namespace orbitnest::files
