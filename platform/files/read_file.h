#pragma once

// Reading a whole file while keeping the system's reason for a failure, for callers that treat
// "missing" and "refused" differently.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

namespace orbitnest::files {

struct FileRead {
  std::string bytes;
  // 0 on success, else the errno of the failed open or read.
  int errno_value = 0;

  bool ok() const { return errno_value == 0; }
  bool missing() const;
  bool access_refused() const;
};

// The file's bytes, reading at most `limit` bytes past which the rest is left unread.
FileRead read_file_bytes(const std::filesystem::path& path,
                         std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace orbitnest::files
