#include "app/mac/mod/update_actions.h"

#include <memory>

#include <fmt/format.h>
#include <unistd.h>

#include "app/mac/mod/save_report.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/update_checks.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/overlays/status_toast_view.h"
#include "core/updater/dmg_download.h"

namespace orbitnest::mac {

namespace {

using State = updater::UpdateState;

InstallerStarter& installer_starter() {
  static InstallerStarter starter;
  return starter;
}

Result<updater::StartedInstaller> start_installer(std::string_view dmg_path) {
  const std::string target = updater::detect_target_app_bundle();
  const auto pid = static_cast<std::uint32_t>(::getpid());
  if (installer_starter())
    return installer_starter()(dmg_path, target, pid);
  return updater::spawn_dmg_apply_and_relaunch(dmg_path, target, pid);
}

void start_download(const updater::ReleaseManifest& release) {
  const bool allow_loopback = updater::is_loopback_http_url(active_update_feed_and_window().first) ||
                              updater::is_loopback_http_url(release.dmg_url);
  UPDATE_STATE.value = State::Downloading{release.version, 0};
  refresh_all_open_windows();
  const bool queued = post_update_job([release, allow_loopback](std::stop_token stop) {
    auto verified = updater::download_and_verify_dmg(
        release, updater::updates_cache_dir(), allow_loopback,
        [&release](std::uint8_t percent) {
          post_ui_task(std::make_shared<UpdateDownloadProgressTask>(release.version, percent));
        },
        std::move(stop));
    std::optional<UpdateDownloadFinishedTask::Verified> image;
    std::string error;
    if (verified)
      image = UpdateDownloadFinishedTask::Verified{verified->string(), release.sha256};
    else
      error = verified.error().message();
    post_ui_task(std::make_shared<UpdateDownloadFinishedTask>(release.version, std::move(image),
                                                              std::move(error)));
  });
  if (!queued)
    UpdateDownloadFinishedTask(release.version, std::nullopt, "no background thread could be started")
        .execute();
}

}  // namespace

void set_installer_starter_for_testing(InstallerStarter starter) {
  installer_starter() = std::move(starter);
}

void handle_update_primary_action() {
  if (const auto* available = std::get_if<State::Available>(&UPDATE_STATE.value)) {
    const updater::ReleaseManifest release = available->manifest;
    start_download(release);
    return;
  }
  if (const auto* ready = std::get_if<State::ReadyToInstall>(&UPDATE_STATE.value)) {
    const std::string dmg_path = ready->dmg_path;
    auto started = start_installer(dmg_path);
    if (started) {
      begin_shutdown();
      return;
    }
    const std::string message = fmt::format("Failed starting installer: {}", started.error().message());
    UPDATE_STATE.value = State::Failed{message};
    show_status_toast(0, message);
    refresh_all_open_windows();
    return;
  }
  if (!UPDATE_STATE.busy())
    trigger_update_check(true);
}

void update_toolbar_action(appkit::NSObject*) {
  handle_update_primary_action();
}

void check_for_updates_action(appkit::NSObject*) {
  trigger_update_check(true);
}

void toggle_auto_check_updates_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  config::AppConfig config;
  {
    auto ui = handle->take();
    ui->config.auto_check_updates = !ui->config.auto_check_updates;
    report_save(kSettingsStore, ui->config.save());
    config = ui->config;
  }
  sync_config_across_windows(config, false);
}

void UpdateDownloadProgressTask::run() {
  if (!UPDATE_STATE.is<State::Available>() && !UPDATE_STATE.is<State::Downloading>())
    return;
  UPDATE_STATE.value = State::Downloading{version_, percent_};
  refresh_all_open_windows();
}

void UpdateDownloadFinishedTask::run() {
  if (verified_) {
    UPDATE_STATE.value = State::ReadyToInstall{version_, verified_->dmg_path, verified_->sha256};
    show_update_message(
        fmt::format("orbitnest v{} ready. Click 'Restart to Update' to apply.", version_));
  } else {
    UPDATE_STATE.value = State::Failed{error_};
    show_update_message(fmt::format("Update download failed: {}", error_));
  }
  refresh_all_open_windows();
}

}  // namespace orbitnest::mac
