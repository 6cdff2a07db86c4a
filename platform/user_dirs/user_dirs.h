#pragma once

// Where the user's folders are: home, application data, documents and downloads.
//
// On Linux they come from the environment: HOME (else the password database), the XDG base
// folders and the XDG user folders (XDG_DOCUMENTS_DIR and XDG_DOWNLOAD_DIR, from the
// environment or ~/.config/user-dirs.dirs). A macOS backend answers the same questions from
// the system; nothing above this layer knows which one runs.
//
// Tests put every lookup under a folder of their own with ScopedHomeOverride, so no test ever
// reads or writes the real home folder.

#include <filesystem>
#include <optional>

namespace orbitnest::user_dirs {

std::optional<std::filesystem::path> home_dir();
// The folder where applications keep their data (macOS: ~/Library/Application Support;
// Linux: $XDG_DATA_HOME, else ~/.local/share).
std::optional<std::filesystem::path> app_data_dir();
// The folder of the user's settings of the desktop and its programs (macOS: ~/Library/Preferences;
// Linux: $XDG_CONFIG_HOME, else ~/.config).
std::optional<std::filesystem::path> config_dir();
// The folder where programs keep what they can make again (macOS: ~/Library/Caches; Linux:
// $XDG_CACHE_HOME, else ~/.cache).
std::optional<std::filesystem::path> cache_dir();
std::optional<std::filesystem::path> documents_dir();
std::optional<std::filesystem::path> downloads_dir();

// While one of these lives, every lookup answers as if `home` were the user's home folder and
// no XDG variable were set; an empty `home` means the home folder cannot be determined.
// One override at a time, made and ended on one thread (a test fixture).
class ScopedHomeOverride {
 public:
  explicit ScopedHomeOverride(std::optional<std::filesystem::path> home);
  ~ScopedHomeOverride();
  ScopedHomeOverride(const ScopedHomeOverride&) = delete;
  ScopedHomeOverride& operator=(const ScopedHomeOverride&) = delete;

 private:
  std::optional<std::optional<std::filesystem::path>> previous_;
};

}  // namespace orbitnest::user_dirs
