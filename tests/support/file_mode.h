#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace orbitnest::testing {

// The permission bits of a file (07777 of st_mode), or ~0u when it cannot be examined.
inline unsigned file_mode(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ~0u;
  return info.st_mode & 07777;
}

}  // namespace orbitnest::testing
