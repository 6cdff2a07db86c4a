#pragma once

// Folders of the process's own in the temporary folder, each "orbitnest-", what it is for, "-"
// and six letters or digits: the one the engine saves downloads into until each file goes where
// the download handler chose, and the one the engine process takes as its temporary folder (its
// singleton socket, its scratch files). Each is held by the process that made it and removed
// when its engine stops. A process that ended without stopping its engine (killed, crashed)
// leaves its folders behind; the next start removes the folders of this user that no running
// process holds. Internal to platform/cef.

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::cef::detail {

inline constexpr std::string_view kDownloadFolderPrefix = "orbitnest-downloads-";
inline constexpr std::string_view kEngineTemporaryFolderPrefix = "orbitnest-engine-temp-";

// Where temporary folders go: TMPDIR when it names a folder, else /tmp.
std::filesystem::path temporary_parent();

class HeldFolder {
 public:
  // A new folder in `parent` named `prefix` and six letters or digits (mode 0700), held by this
  // process (an exclusive lock on the open folder, which ends with the process however it ends)
  // until the object goes, which removes the folder and whatever is in it.
  static Result<HeldFolder> make(const std::filesystem::path& parent, std::string_view prefix);

  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  HeldFolder(std::filesystem::path path, int held) : path_(std::move(path)), held_(held) {}
  void remove();

  std::filesystem::path path_;
  int held_ = -1;  // the open folder the lock is on
};

// Removes from `parent` the download and engine temporary folders this user owns that no
// running process holds, at once: their lock ends with the process that held them. Links and
// anything not named as one of these folders stay. Gives how many went.
std::size_t remove_abandoned_folders(const std::filesystem::path& parent);

}  // namespace orbitnest::cef::detail
