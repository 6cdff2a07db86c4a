/*
 * Makes a download folder that its process holds with an exclusive flock, and sweeps away folders
 * that ended processes left. The lock joins the two halves: the folder object keeps its descriptor
 * open while it lives, and the sweep removes a folder only after getting the same lock itself. The
 * kernel drops a lock with its last descriptor, so a crash frees the folder without any cleanup
 * code.
 */
#include "platform/cef/download_folder.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbitnest::cef::detail {

namespace fs = std::filesystem;

namespace {

// Also covers the moment in make() when mkdtemp has made the folder but flock has not yet taken
// it.
constexpr auto kStaleAfter = std::chrono::hours(1);

// "orbitnest-downloads-" and the six letters or digits mkdtemp chose.
bool is_download_folder_name(std::string_view name) {
  const std::string_view prefix = kDownloadFolderPrefix;
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6)
    return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

int open_folder(const fs::path& path) {
  // O_NOFOLLOW refuses a link in place of the folder. O_CLOEXEC keeps the descriptor out of
  // programs this process starts, which could otherwise keep the lock after it ended.
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Result<DownloadFolder> DownloadFolder::make(const fs::path& parent) {
  std::string folder_template = (parent / kDownloadFolderPrefix).string() + "XXXXXX";
  if (::mkdtemp(folder_template.data()) == nullptr)
    return system_error(errno).context("could not make a download folder in " + parent.string());
  fs::path path = folder_template;
  const int held = open_folder(path);
  if (held < 0 || ::flock(held, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close and rmdir may change errno.
    const int error = errno;
    if (held >= 0)
      ::close(held);
    ::rmdir(path.c_str());
    return system_error(error).context("could not hold the download folder " + path.string());
  }
  return DownloadFolder(std::move(path), held);
}

DownloadFolder::DownloadFolder(DownloadFolder&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, -1)) {
  other.path_.clear();
}

DownloadFolder& DownloadFolder::operator=(DownloadFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
    held_ = std::exchange(other.held_, -1);
  }
  return *this;
}

DownloadFolder::~DownloadFolder() {
  remove();
}

void DownloadFolder::remove() {
  if (held_ < 0)
    return;
  // Removed while still held, so that no other process takes it for a stale one meanwhile.
  std::error_code ignored;
  // What cannot be removed stays behind, unlocked by the close below, for a later sweep.
  fs::remove_all(path_, ignored);
  ::close(held_);
  held_ = -1;
}

std::size_t remove_stale_download_folders(const fs::path& parent) {
  std::vector<fs::path> candidates;
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error))
    if (is_download_folder_name(it->path().filename().string()))
      candidates.push_back(it->path());

  const auto changed_before = std::chrono::system_clock::now() - kStaleAfter;
  std::size_t removed = 0;
  for (const auto& path : candidates) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid())
      continue;
    const auto changed = std::chrono::system_clock::from_time_t(seen.st_mtim.tv_sec);
    // A folder's mtime moves when entries come, go or are renamed, not when a file in it grows. At
    // 12:00 a folder changed at 11:30 is skipped and one changed at 10:59 goes on to the lock.
    if (changed > changed_before)
      continue;
    const int folder = open_folder(path);
    if (folder < 0)
      continue;
    // The path may name another folder since lstat, so device and inode must match for the owner
    // and age checks to apply to the one opened.
    struct stat opened {};
    // The lock tells whether a running process holds the folder; it is kept while the folder
    // goes, so that nobody takes it meanwhile.
    if (::fstat(folder, &opened) == 0 && opened.st_dev == seen.st_dev &&
        opened.st_ino == seen.st_ino && ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      // remove_all gives 0 if the folder was already gone and the largest value on an error, hence
      // both tests.
      if (fs::remove_all(path, ignored) > 0 && !ignored)
        ++removed;
    }
    ::close(folder);
  }
  return removed;
}

}  // namespace orbitnest::cef::detail
