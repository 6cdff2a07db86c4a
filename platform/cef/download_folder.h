#pragma once

// The folder the engine saves downloads into until each file goes where the download handler
// chose: one of the process's own in the temporary folder, "orbitnest-downloads-" and six
// letters or digits, removed when the engine stops. A process that ended without stopping its
// engine (killed, crashed) leaves its folder behind; the next start removes the folders of this
// user that no running process holds. Internal to platform/cef.

#include <filesystem>

#include "platform/base/result.h"

namespace orbitnest::cef::detail {

inline constexpr const char* kDownloadFolderPrefix = "orbitnest-downloads-";

class DownloadFolder {
 public:
  // A new folder in `parent` (mode 0700), held by this process (an exclusive lock on the open
  // folder, which ends with the process however it ends) until the object goes, which removes
  // the folder and whatever is in it.
  static Result<DownloadFolder> make(const std::filesystem::path& parent);

  DownloadFolder(DownloadFolder&& other) noexcept;
  DownloadFolder& operator=(DownloadFolder&& other) noexcept;
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  ~DownloadFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  DownloadFolder(std::filesystem::path path, int held) : path_(std::move(path)), held_(held) {}
  void remove();

  std::filesystem::path path_;
  int held_ = -1;  // the open folder the lock is on
};

// Removes from `parent` the download folders this user owns that no process holds and that
// nothing changed for an hour (a process of an older build holds none, and may still use it
// while it runs). Links and anything not named as a download folder stay. Gives how many went.
std::size_t remove_stale_download_folders(const std::filesystem::path& parent);

}  // namespace orbitnest::cef::detail
