// The settings window's backup and sync rows: the encrypted backup file, the sync folder and
// its automatic push. Backups and pulls run here on the main thread: the user waits for them;
// pushes go to the sync folder's own worker (app/mac/mod/window_sync.h).

#include <filesystem>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/feature_notices.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "core/config/app_config.h"
#include "core/state/clock.h"
#include "core/sync/backup.h"
#include "core/sync/folder_sync.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

// What the passphrase protects: exactly the files a backup holds (browsing history is not one
// of them).
constexpr std::string_view kExportPassphraseMessage =
    "Choose a strong passphrase to encrypt your config, bookmarks, sessions, and vault. "
    "Browsing history is not included.";

// Sets the sync folder in the target window's settings, saves them and hands them to every
// window (which pushes at once when automatic sync is on).
void choose_sync_folder(const std::filesystem::path& folder, std::string notice) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  config::AppConfig changed;
  {
    auto ui = handle->take();
    ui->config.sync_folder_path = folder.string();
    report_save(kSettingsStore, ui->config.save());
    ui->settings_status = std::move(notice);
    changed = ui->config;
  }
  sync_config_across_windows(changed, false);
}

}  // namespace

void export_backup_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  const std::filesystem::path start = handle->take()->config.effective_download_dir();
  const auto passphrase =
      dialogs::show_passphrase_dialog("Export Encrypted Backup", kExportPassphraseMessage, true);
  if (!passphrase)
    return;
  const auto path = dialogs::pick_save_file_panel(
      "Save Encrypted Backup", sync::default_backup_file_name(state::now_unix_ms() / 1000), start);
  if (!path)
    return;
  // The session file is written in the background: the backup holds the layout as it is now.
  flush_session_saves();
  auto exported = sync::export_encrypted_backup(*path, *passphrase);
  report_in_settings(*handle->take(),
                     exported ? fmt::format("Exported {} encrypted profile files to {}.", *exported, *path)
                              : fmt::format("Backup export failed: {}", exported.error().message()));
}

void import_backup_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  const auto path = dialogs::pick_open_file_panel("Import Encrypted Backup", {"obbackup"});
  if (!path)
    return;
  const auto passphrase = dialogs::show_passphrase_dialog(
      "Decrypt Backup", "Enter the passphrase used to encrypt this .obbackup archive:", false);
  if (!passphrase)
    return;
  // A session write still queued would otherwise land over the restored file.
  flush_session_saves();
  auto restored = sync::import_encrypted_backup(*path, *passphrase);
  if (!restored) {
    report_in_settings(*handle->take(),
                       fmt::format("Backup import failed: {}", restored.error().message()));
    return;
  }
  reload_all_stores_from_disk_after_restore();
  report_in_settings(*handle->take(), fmt::format("Restored {} profile files from {}.", *restored, *path));
}

void sync_push_now_action(appkit::NSObject*) {
  sync_folder_push_now();
}

void sync_pull_now_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  const std::string folder(text::trim(handle->take()->config.sync_folder_path));
  if (folder.empty()) {
    report_in_settings(*handle->take(), "Choose a Sync Folder or iCloud Drive first.");
    return;
  }
  // A push still on its way to the folder would otherwise mix old and new files.
  wait_for_folder_sync();
  auto pulled = sync::sync_pull_from_folder(folder);
  if (!pulled) {
    report_in_settings(*handle->take(), fmt::format("Sync pull failed: {}", pulled.error().message()));
    return;
  }
  reload_all_stores_from_disk_after_restore();
  report_in_settings(*handle->take(), fmt::format("Pulled {} profile files from {}.", *pulled, folder));
}

void use_icloud_sync_action(appkit::NSObject*) {
  const std::optional<std::filesystem::path> folder = config::default_icloud_sync_dir();
  if (!folder) {
    report_in_target_settings("iCloud Drive is unavailable on this Mac. Use Choose Folder instead.");
    return;
  }
  choose_sync_folder(*folder, fmt::format("Sync folder set to iCloud: {}", folder->string()));
}

void pick_sync_folder_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::filesystem::path start;
  {
    auto ui = handle->take();
    const std::string_view current = text::trim(ui->config.sync_folder_path);
    start = current.empty() ? ui->config.effective_download_dir() : std::filesystem::path(current);
  }
  const auto picked = dialogs::pick_directory_panel("Choose Sync Folder", start);
  if (!picked)
    return;
  choose_sync_folder(std::filesystem::path(*picked), fmt::format("Sync folder set to {}.", *picked));
}

void toggle_auto_sync_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  config::AppConfig changed;
  {
    auto ui = handle->take();
    ui->config.auto_sync_enabled = !ui->config.auto_sync_enabled;
    report_save(kSettingsStore, ui->config.save());
    ui->settings_status = ui->config.auto_sync_enabled ? "Auto-sync to folder enabled."
                                                       : "Auto-sync to folder disabled.";
    changed = ui->config;
  }
  sync_config_across_windows(changed, false);
}

}  // namespace orbitnest::mac
