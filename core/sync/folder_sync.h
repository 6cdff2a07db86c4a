#pragma once

// Folder sync: the profile files of kFolderSyncFiles copied between the data folder and a sync
// folder (which may lie in iCloud Drive). The source always wins, file by file; nothing
// compares times or contents. UI thread, synchronous.

#include <cstddef>
#include <filesystem>

#include "platform/base/result.h"

namespace orbitnest::sync {

// Copies every file of the table that exists in `source` to `destination` (created with its
// parents when missing) and answers how many. The files are staged in full first and then
// renamed into place, so a failure leaves the destination as it was. Every file is created
// with mode 0600 whichever way it goes (the settings hold API keys).
Result<std::size_t> sync_copy_between_dirs(const std::filesystem::path& source,
                                           const std::filesystem::path& destination);

// The data folder to the sync folder.
Result<std::size_t> sync_push_to_folder(const std::filesystem::path& sync_folder);
// The sync folder to the data folder. Never copies vault.json or vault.key.
Result<std::size_t> sync_pull_from_folder(const std::filesystem::path& sync_folder);

}  // namespace orbitnest::sync
