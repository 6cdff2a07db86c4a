/*
 * Reads the listed profile files of one folder fully into memory and hands them to place_files as
 * one batch; push and pull are the same copy with the two folders swapped.
 */
#include "core/sync/folder_sync.h"

#include <fmt/format.h>

#include <system_error>

#include "core/sync/profile_files.h"

namespace orbitnest::sync {

namespace fs = std::filesystem;

Result<std::size_t> sync_copy_between_dirs(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return Error(fmt::format("could not create {}: {}", destination.string(), error.message()));

  std::vector<StagedFile> files;
  for (std::string_view name : kFolderSyncFiles) {
    auto text = OB_TRY(read_profile_file(source / name));
    // A file missing from the source is skipped, so the destination keeps its own copy and the
    // count leaves it out.
    if (text) files.push_back({std::string(name), std::move(*text)});
  }
  return place_files(destination, files, ".sync.tmp");
}

Result<std::size_t> sync_push_to_folder(const fs::path& sync_folder) {
  const fs::path data = OB_TRY(profile_data_dir());
  return sync_copy_between_dirs(data, sync_folder);
}

Result<std::size_t> sync_pull_from_folder(const fs::path& sync_folder) {
  const fs::path data = OB_TRY(profile_data_dir());
  return sync_copy_between_dirs(sync_folder, data);
}

}  // namespace orbitnest::sync
