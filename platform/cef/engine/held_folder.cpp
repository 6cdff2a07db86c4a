#include "platform/cef/engine/held_folder.h"

#include <string>
#include <utility>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/still_at.h"

namespace orbitnest::cef::detail {

namespace fs = std::filesystem;

namespace {

// A start of another process may take a folder for an abandoned one in the moment between its
// making and its lock; the maker then sees it gone and makes another.
constexpr int kMakeAttempts = 16;

// One of the prefixes and the six letters or digits mkdtemp chose.
bool is_held_folder_name(std::string_view name) {
  for (std::string_view prefix : {kDownloadFolderPrefix, kEngineTemporaryFolderPrefix}) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6)
      continue;
    bool letters_or_digits = true;
    for (char c : name.substr(prefix.size()))
      letters_or_digits &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letters_or_digits)
      return true;
  }
  return false;
}

int open_folder(const fs::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

fs::path temporary_parent() {
  std::error_code error;
  fs::path parent = fs::temp_directory_path(error);
  return error || parent.empty() ? fs::path("/tmp") : parent;
}

Result<HeldFolder> HeldFolder::make(const fs::path& parent, std::string_view prefix) {
  int error = 0;
  for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
    std::string folder_template = (parent / prefix).string() + "XXXXXX";
    if (::mkdtemp(folder_template.data()) == nullptr)
      return system_error(errno).context("could not make a folder in " + parent.string());
    fs::path path = folder_template;
    const int held = open_folder(path);
    if (held < 0) {
      error = errno;
      continue;  // already taken for an abandoned one and removed
    }
    if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
      // Whoever holds it now took it for an abandoned one and removes it.
      error = errno;
      ::close(held);
      continue;
    }
    if (!files::still_at(held, path)) {
      error = ENOENT;
      ::close(held);
      continue;
    }
    return HeldFolder(std::move(path), held);
  }
  return system_error(error).context("could not hold a folder of ours in " + parent.string());
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, -1)) {
  other.path_.clear();
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
    held_ = std::exchange(other.held_, -1);
  }
  return *this;
}

HeldFolder::~HeldFolder() {
  remove();
}

void HeldFolder::remove() {
  if (held_ < 0)
    return;
  // Removed while still held, so that no other process takes it for an abandoned one meanwhile.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  ::close(held_);
  held_ = -1;
}

std::size_t remove_abandoned_folders(const fs::path& parent) {
  std::vector<fs::path> candidates;
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error))
    if (is_held_folder_name(it->path().filename().string()))
      candidates.push_back(it->path());

  std::size_t removed = 0;
  for (const auto& path : candidates) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid())
      continue;
    const int folder = open_folder(path);
    if (folder < 0)
      continue;
    struct stat opened {};
    // The lock tells whether a running process holds the folder; it is kept while the folder
    // goes, so that nobody takes it meanwhile.
    if (::fstat(folder, &opened) == 0 && same_file(opened, seen) &&
        ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      if (fs::remove_all(path, ignored) > 0 && !ignored)
        ++removed;
    }
    ::close(folder);
  }
  return removed;
}

}  // namespace orbitnest::cef::detail
