#include "app/mac/mod/download_updates.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "app/mac/mod/window_registry.h"
#include "core/config/app_config.h"
#include "core/persistence/url_helpers.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/pasteboard.h"
#include "platform/cef/client.h"

namespace orbitnest::mac {

namespace fs = std::filesystem;

namespace {

// The empty files claimed for downloads still running; only these are ever removed.
struct ClaimedPaths {
  std::mutex mutex;
  std::set<fs::path> paths;
};

ClaimedPaths& claimed_paths() {
  static auto* claimed = new ClaimedPaths;
  return *claimed;
}

void forget_claim(const fs::path& path) {
  std::lock_guard lock(claimed_paths().mutex);
  claimed_paths().paths.erase(path);
}

bool shows_download(BrowserUi& ui, std::uint32_t id) {
  return std::ranges::any_of(ui.downloads, [id](const DownloadState& row) { return row.id == id; });
}

// The window whose list already has the download, else the tab's, else the target window.
BrowserUiHandle window_for_download(std::uint64_t tab_id, std::uint32_t id) {
  for (const WindowId window_id : all_window_ids()) {
    BrowserUiHandle handle = ui_for_id(window_id);
    if (handle && !handle->is_taken() && shows_download(*handle->take(), id))
      return handle;
  }
  if (BrowserUiHandle handle = ui_for_tab(tab_id))
    return handle;
  return ui_rc();
}

}  // namespace

void on_download_updated(std::uint64_t tab_id, const DownloadUpdate& update,
                         std::shared_ptr<cef::DownloadItemCallback> callback) {
  BrowserUiHandle handle = window_for_download(tab_id, update.id);
  if (!handle || handle->is_taken())
    return;
  auto ui = handle->take();
  const bool ended = update.complete || update.canceled || !update.in_progress;
  if (ended) {
    ui->download_callbacks.erase(update.id);
    ui->paused_downloads.erase(update.id);
  } else if (callback) {
    ui->download_callbacks[update.id] = std::move(callback);
  }
  const bool paused = update.in_progress && ui->paused_downloads.contains(update.id);

  auto row = std::ranges::find(ui->downloads, update.id, &DownloadState::id);
  // A failed download stays failed: the engine's own cancel of it comes after.
  if (row != ui->downloads.end() && row->failed)
    return;
  const bool failed = update.failed && !update.complete && !update.canceled;
  if (row == ui->downloads.end()) {
    ui->downloads.push_back({update.name, update.path, update.id, update.percent, update.complete,
                             update.canceled, update.in_progress, paused, failed});
    row = std::prev(ui->downloads.end());
  } else {
    if (!update.name.empty())
      row->name = update.name;
    if (!update.path.empty())
      row->path = update.path;
    row->percent = update.percent;
    row->complete = update.complete;
    row->canceled = update.canceled;
    row->in_progress = update.in_progress;
    row->paused = paused;
    row->failed = failed;
  }
  if (update.complete && !update.canceled)
    forget_claim(row->path);
  else if (ended && !row->path.empty())
    release_download_path(row->path);
  ui->refresh_all();
}

fs::path current_download_dir() {
  if (BrowserUiHandle handle = ui_rc(); handle && !handle->is_taken())
    return handle->take()->config.effective_download_dir();
  return config::AppConfig::load().effective_download_dir();
}

bool should_ask_download_location() {
  BrowserUiHandle handle = ui_rc();
  return handle && !handle->is_taken() && handle->take()->config.ask_download_location;
}

Result<fs::path> reserve_download_path(const fs::path& folder, std::string_view suggested_name) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error))
    return Error(fmt::format("The download folder {} does not exist and cannot be created.",
                             folder.string()));
  // Another download may take the free name between the look and the claim: look again.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path path = persistence::unique_download_path(folder, suggested_name);
    errno = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "wx")) {
      std::fclose(file);
      std::lock_guard lock(claimed_paths().mutex);
      claimed_paths().paths.insert(path);
      return path;
    }
    if (errno != EEXIST)
      return Error(fmt::format("Cannot save downloads to {}: {}.", folder.string(),
                               std::strerror(errno)));
  }
  return Error(fmt::format("No free file name for {} in {}.", suggested_name, folder.string()));
}

void release_download_path(const fs::path& path) {
  {
    std::lock_guard lock(claimed_paths().mutex);
    if (claimed_paths().paths.erase(path) == 0)
      return;
  }
  std::error_code error;
  if (fs::is_regular_file(path, error) && fs::file_size(path, error) == 0)
    fs::remove(path, error);
}

void reveal_download_target(const std::optional<std::pair<std::string, bool>>& target) {
  auto& workspace = appkit::NSWorkspace::shared_workspace();
  std::error_code error;
  if (target && target->second && !target->first.empty() && fs::exists(target->first, error)) {
    workspace.activate_file_viewer_selecting_urls({appkit::NSURL::file_url_with_path(target->first)});
    return;
  }
  if (target && !target->first.empty()) {
    const fs::path parent = fs::path(target->first).parent_path();
    if (!parent.empty() && fs::is_directory(parent, error)) {
      (void)workspace.open_url(appkit::NSURL::file_url_with_path(parent.string()));
      return;
    }
  }
  const fs::path folder = current_download_dir();
  fs::create_directories(folder, error);
  (void)workspace.open_url(appkit::NSURL::file_url_with_path(folder.string()));
}

}  // namespace orbitnest::mac
