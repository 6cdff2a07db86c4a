#pragma once

// Which profile files leave the data folder, and how files are put into a folder as one step.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::sync {

// Copied to and from the sync folder, in this order.
inline constexpr std::array<std::string_view, 7> kFolderSyncFiles = {
    "config.json", "bookmarks.json", "workflows.json", "boosts.json",
    "reading_list.json", "monitors.json", "adblock_rules.txt",
};

// Written into an encrypted backup, in this order.
inline constexpr std::array<std::string_view, 10> kBackupFiles = {
    "config.json", "bookmarks.json", "workflows.json", "boosts.json", "vault.json",
    "vault.key", "reading_list.json", "monitors.json", "session.json", "adblock_rules.txt",
};

// A name that stays inside its folder: not empty, not "." or "..", no "/" or NUL.
bool is_plain_file_name(std::string_view name);

// What the data folder's operations answer without one.
inline constexpr std::string_view kNoDataDirMessage = "could not locate orbitnest data directory";

// The data folder, or kNoDataDirMessage.
Result<std::filesystem::path> profile_data_dir();

struct StagedFile {
  std::string name;  // a plain file name
  std::string text;
};

// Puts the files into `folder` in two phases: first every file is written in full beside its
// target as "<name><staging_suffix>", and only when all of them are written are they renamed
// over their targets. Every old target is kept as "<name><staging_suffix>.previous" until all
// renames have succeeded; when one fails, the ones before it are undone. So any failure
// removes the staged files and leaves every target as it was. Every file is created with mode 0600, as
// every store of the data folder is: the settings hold API keys, the vault its logins and key,
// and the rest is the user's private browsing data. Answers the number of files placed.
Result<std::size_t> place_files(const std::filesystem::path& folder, const std::vector<StagedFile>& files,
                                std::string_view staging_suffix);

// The whole file as UTF-8 text; none when it does not exist. A file that exists but cannot be
// read, or is not UTF-8, is an error.
Result<std::optional<std::string>> read_profile_file(const std::filesystem::path& path);

}  // namespace orbitnest::sync
