#include "platform/appkit/user_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/user_dirs/user_dirs.h"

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

// `folder`, made for this user alone when missing. Whoever made it first owns it: in a folder
// everyone writes to, that may be somebody else, waiting with a link or with things of their own
// in it, and a folder that was ever open to others may hold what they left.
Result<fs::path> private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return system_error(errno).context(fmt::format("cannot make {}", folder.string()));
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

// The stand-in in the user's cache folder, whose parents are made as any program makes them.
Result<fs::path> folder_in_cache(std::string_view name) {
  const auto cache = user_dirs::cache_dir();
  if (!cache)
    return Error("the user has no home folder for a cache folder");
  std::error_code error;
  fs::create_directories(*cache, error);
  if (error)
    return Error(fmt::format("cannot make {} ({})", cache->string(), error.message()));
  return private_folder(*cache / fmt::format("{}-runtime", name));
}

}  // namespace

Result<fs::path> user_runtime_folder(std::string_view fallback_name) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); usable_runtime_folder(runtime))
    return fs::path(runtime);
  const char* temporary = std::getenv("TMPDIR");
  const fs::path base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  auto in_temporary = private_folder(base / fmt::format("{}-{}", fallback_name, ::geteuid()));
  if (in_temporary)
    return in_temporary;
  auto in_cache = folder_in_cache(fallback_name);
  if (in_cache)
    return in_cache;
  return Error(fmt::format("{}; {}", in_temporary.error().to_string(), in_cache.error().to_string()));
}

}  // namespace orbitnest::appkit
