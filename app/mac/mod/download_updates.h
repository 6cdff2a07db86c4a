#pragma once

// Downloads as the engine reports them: where a file goes, the rows of the window that holds the
// tab that started it, and the engine's cancel, pause and resume of each download in progress.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"

namespace orbitnest::cef {
class DownloadItemCallback;
}

namespace orbitnest::mac {

// One report of one download.
struct DownloadUpdate {
  std::uint32_t id = 0;
  // Empty: keep what the row shows.
  std::string name;
  std::string path;
  // -1 while the size is unknown.
  std::int32_t percent = -1;
  bool complete = false;
  bool canceled = false;
  bool in_progress = false;
  // It ended without the file: the engine gave up on it, or it could not be stored.
  bool failed = false;
};

// Applies one report to the window showing the download, else the window holding the tab that
// started it, else the target window; with no window open it is dropped. The callback is kept
// while the download runs. UI thread.
void on_download_updated(std::uint64_t tab_id, const DownloadUpdate& update,
                         std::shared_ptr<cef::DownloadItemCallback> callback);

// The target window's effective download folder; without a window, the stored settings'.
std::filesystem::path current_download_dir();
// The target window's "ask where to save" switch; false without a window.
bool should_ask_download_location();

// Creates the folder (and its parents) and claims a free name in it for the suggested file name
// by creating it empty, so no other download, here or in another process, gets the same path.
// An error when the folder cannot be created or written. Any thread.
Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder,
                                                    std::string_view suggested_name);
// Gives back a claimed path of a download that ended without its file: the empty file goes.
// Any thread.
void release_download_path(const std::filesystem::path& path);

// Shows a download in the file manager: a finished file that exists selected, else its folder
// when that exists, else the download folder (created when missing). UI thread.
void reveal_download_target(const std::optional<std::pair<std::string, bool>>& target);

}  // namespace orbitnest::mac
