/*
 * Compares the device and inode of an open descriptor, provided it still has a link, with those
 * lstat finds at the path.
 */
#include "platform/files/still_at.h"

#include <sys/stat.h>

namespace orbitnest::files {

bool still_at(int held, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat there {};
  return ::fstat(held, &opened) == 0 && opened.st_nlink > 0 && ::lstat(path.c_str(), &there) == 0 &&
         opened.st_dev == there.st_dev && opened.st_ino == there.st_ino;
}

}  // namespace orbitnest::files
