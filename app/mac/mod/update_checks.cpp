#include "app/mac/mod/update_checks.h"

#include <memory>

#include <fmt/format.h>

#include "app/mac/mod/feature_notices.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/mod/worker_pool.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/config/app_config.h"
#include "core/state/clock.h"
#include "core/updater/update_check.h"

namespace orbitnest::mac {

namespace {

// One thread: a check and a download never run at once.
WorkerPool& update_worker() {
  static WorkerPool pool("updater", 1);
  return pool;
}

constexpr std::string_view kNoThreadMessage = "no background thread could be started";

}  // namespace

bool post_update_job(std::function<void(std::stop_token)> job) {
  return update_worker().post(std::move(job));
}

void wait_for_update_jobs() {
  update_worker().wait_idle();
}

void refuse_update_threads_for_testing(bool refuse) {
  update_worker().refuse_threads_for_testing(refuse);
}

std::pair<std::string, WindowId> active_update_feed_and_window() {
  if (BrowserUiHandle handle = ui_rc()) {
    auto ui = handle->take();
    return {updater::effective_feed_url(ui->config.update_feed_url), ui->window_id};
  }
  return {updater::effective_feed_url(config::AppConfig::load().update_feed_url), 0};
}

void show_update_message(const std::string& message) {
  // A window that showed the check starting shows how it ended, even when its settings window
  // was hidden meanwhile: "Checking ..." must never outlive the check.
  const std::string checking =
      fmt::format("Checking {} for updates...", updater::kBuiltInUpdateHost);
  for (WindowId id : all_window_ids()) {
    if (BrowserUiHandle other = ui_for_id(id); other && !other->is_taken()) {
      auto ui = other->take();
      if (ui->settings_status == checking)
        ui->settings_status = message;
    }
  }
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  WindowId window_id = 0;
  {
    auto ui = handle->take();
    window_id = ui->window_id;
    if (settings_window_visible(*ui))
      ui->settings_status = message;
  }
  show_status_toast(window_id, message);
}

std::optional<toolbar::UpdatePill> current_toolbar_update_pill() {
  using State = updater::UpdateState;
  if (const auto* available = std::get_if<State::Available>(&UPDATE_STATE.value)) {
    const updater::ReleaseManifest& release = available->manifest;
    return toolbar::UpdatePill{
        fmt::format("Update v{}", release.version),
        fmt::format("orbitnest v{} available ({:.1f} MB). Click to download & verify.",
                    release.version, static_cast<double>(release.size_bytes) / 1048576.0),
        false};
  }
  if (const auto* downloading = std::get_if<State::Downloading>(&UPDATE_STATE.value)) {
    return toolbar::UpdatePill{
        fmt::format("Updating {}%", downloading->percent),
        fmt::format("Downloading & verifying orbitnest v{} ({}%)...", downloading->version,
                    downloading->percent),
        false};
  }
  if (const auto* ready = std::get_if<State::ReadyToInstall>(&UPDATE_STATE.value)) {
    return toolbar::UpdatePill{
        "Restart to Update",
        fmt::format("orbitnest v{} is verified and ready. Click to install & relaunch.",
                    ready->version),
        true};
  }
  return std::nullopt;
}

void trigger_update_check(bool user_initiated) {
  if (UPDATE_STATE.busy()) {
    if (user_initiated)
      show_status_toast(0, "Update check or download already in progress");
    return;
  }
  auto [feed, window_id] = active_update_feed_and_window();
  LAST_UPDATE_CHECK_MS = state::now_unix_ms();
  UPDATE_STATE.value = updater::UpdateState::Checking{};
  if (user_initiated && window_id != 0) {
    if (BrowserUiHandle handle = ui_for_id(window_id))
      handle->take()->settings_status =
          fmt::format("Checking {} for updates...", updater::kBuiltInUpdateHost);
  }
  refresh_all_open_windows();

  const bool queued = post_update_job([feed = std::move(feed), user_initiated](std::stop_token stop) {
    auto checked = updater::check_for_update(feed, updater::kRunningVersion, std::move(stop));
    UpdateCheckFinishedTask::Outcome outcome =
        checked ? UpdateCheckFinishedTask::Outcome(std::move(*checked))
                : UpdateCheckFailure{checked.error().message()};
    post_ui_task(std::make_shared<UpdateCheckFinishedTask>(std::move(outcome), user_initiated));
  });
  if (!queued) {
    // Reported as a failed check, so the state does not stay at Checking for good.
    UpdateCheckFinishedTask(UpdateCheckFailure{std::string(kNoThreadMessage)}, user_initiated)
        .execute();
  }
}

void UpdateCheckFinishedTask::run() {
  using State = updater::UpdateState;
  if (const auto* failure = std::get_if<UpdateCheckFailure>(&outcome_)) {
    UPDATE_STATE.value = State::Failed{failure->message};
    if (user_initiated_)
      show_update_message(fmt::format("Update check failed: {}", failure->message));
  } else if (const auto& release = std::get<0>(outcome_); !release) {
    UPDATE_STATE.value = State::UpToDate{state::now_unix_ms()};
    if (user_initiated_)
      show_update_message(fmt::format("orbitnest v{} is up to date.", updater::kRunningVersion));
  } else {
    const std::string version = release->version;
    UPDATE_STATE.value = State::Available{*release};
    show_update_message(fmt::format(
        "orbitnest v{} is available. Click 'Update v{}' in the toolbar to download.", version,
        version));
  }
  refresh_all_open_windows();
}

}  // namespace orbitnest::mac
