/*
 * Answers where the user's folders are by trying sources in a fixed order and returning nothing
 * when no home can be found. Each lookup starts with a copy of the shared override; when one is in
 * force, the environment, the password database and the user-dirs file are all left out. Otherwise
 * the folder's own variable wins, and a path below the home is the fallback. Results are not
 * cached, and the folders are neither created nor checked.
 */
#include "platform/user_dirs/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace orbitnest::user_dirs {
namespace fs = std::filesystem;
namespace {

// Set only by ScopedHomeOverride. The outer optional says whether an override is in force,
// the inner one what home folder it gives.
std::mutex override_mutex;
std::optional<std::optional<fs::path>> home_override;

// Returns a copy, so the lock is released before the caller goes on to the environment or a file.
std::optional<std::optional<fs::path>> current_override() {
  std::lock_guard lock(override_mutex);
  return home_override;
}

// A relative or empty value counts as unset: "data" gives nothing, "/data" is used.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> system_home() {
  if (auto home = absolute_env("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry also gives 0 but leaves found null, so both are tested. The entry's
  // strings live in buffer, hence the copy into a path before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// Reads one folder from ~/.config/user-dirs.dirs, where lines look like
// XDG_DOCUMENTS_DIR="$HOME/Documents".
std::optional<fs::path> user_dirs_file_entry(const fs::path& home, const std::string& key) {
  fs::path config = home / ".config";
  // This moves only the file; $HOME inside it still stands for `home`.
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) config = *xdg;
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // The "=" keeps a key from matching a longer name that starts with it. The first matching line
    // decides, even when its value is unusable.
    if (!line.starts_with(key + "=")) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // For "$HOME/Documents" the rest is "/Documents"; without relative_path() the join would drop
    // `home`, because an absolute right side replaces the left.
    if (value.starts_with("$HOME")) return home / fs::path(value.substr(5)).relative_path();
    if (value.starts_with("/")) return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> xdg_user_dir(const char* key, const char* fallback_name) {
  const auto forced = current_override();
  // An override with an empty home must end in nothing here, not fall back to the real home.
  const auto home = forced ? *forced : system_home();
  if (!home) return std::nullopt;
  if (!forced) {
    if (auto value = absolute_env(key)) return value;
    if (auto value = user_dirs_file_entry(*home, key)) return value;
  }
  return *home / fallback_name;
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto forced = current_override()) return *forced;
  return system_home();
}

std::optional<fs::path> app_data_dir() {
  if (auto forced = current_override()) {
    if (!*forced) return std::nullopt;
    return **forced / ".local" / "share";
  }
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
  if (auto home = system_home()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> config_dir() {
  if (auto forced = current_override()) {
    if (!*forced) return std::nullopt;
    return **forced / ".config";
  }
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return xdg;
  if (auto home = system_home()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> cache_dir() {
  if (auto forced = current_override()) {
    if (!*forced) return std::nullopt;
    return **forced / ".cache";
  }
  if (auto xdg = absolute_env("XDG_CACHE_HOME")) return xdg;
  if (auto home = system_home()) return *home / ".cache";
  return std::nullopt;
}

std::optional<fs::path> documents_dir() { return xdg_user_dir("XDG_DOCUMENTS_DIR", "Documents"); }

std::optional<fs::path> downloads_dir() { return xdg_user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

ScopedHomeOverride::ScopedHomeOverride(std::optional<fs::path> home) {
  std::lock_guard lock(override_mutex);
  // Kept so that the destructor can put back exactly what was in force, including no override at
  // all.
  previous_ = home_override;
  home_override = std::move(home);
}

ScopedHomeOverride::~ScopedHomeOverride() {
  std::lock_guard lock(override_mutex);
  home_override = previous_;
}

}  // namespace orbitnest::user_dirs
