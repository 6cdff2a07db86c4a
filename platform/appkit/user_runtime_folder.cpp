#include "platform/appkit/user_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

namespace orbitnest::appkit {

namespace fs = std::filesystem;

namespace {

// The desktop's runtime folder is made for the user at login; one that others may write to
// (a variable pointing somewhere else) is no runtime folder.
bool usable_runtime_folder(const char* path) {
  if (path == nullptr || path[0] != '/')
    return false;
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

Result<fs::path> user_runtime_folder(std::string_view fallback_name) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); usable_runtime_folder(runtime))
    return fs::path(runtime);
  const char* temporary = std::getenv("TMPDIR");
  const fs::path base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  const fs::path folder = base / fmt::format("{}-{}", fallback_name, ::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return system_error(errno).context(fmt::format("cannot make {}", folder.string()));
  // Whoever made it first owns it: in a folder everyone writes to, that may be somebody else,
  // waiting with a link or with things of their own in it.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0)
    return system_error(errno).context(fmt::format("cannot look at {}", folder.string()));
  if (!S_ISDIR(info.st_mode))
    return Error(fmt::format("{} is not a folder", folder.string()));
  if (info.st_uid != ::geteuid())
    return Error(fmt::format("{} belongs to another user", folder.string()));
  if ((info.st_mode & 07777) != 0700) {
    return Error(fmt::format("{} lets other users in (its mode is {:o}, not 700)", folder.string(),
                             info.st_mode & 07777));
  }
  return folder;
}

}  // namespace orbitnest::appkit
