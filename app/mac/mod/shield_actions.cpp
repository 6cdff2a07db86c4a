/*
 * Manages the ad-blocking shield from the settings window and reports each result in its message
 * line. A list update downloads on a background thread and then posts a task, so the engine reload
 * and the message happen on the UI thread. Exception edits change the shield and the config
 * together while the window is held, then save and distribute a copy after it is released. Saving
 * custom rules writes the file before reloading the engine, since the reload reads the new state
 * and supplies the count for the message.
 */
#include "app/mac/mod/shield_actions.h"

#include <chrono>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/settings_notice.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/mod/worker_pool.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/adblock/ad_blocker.h"
#include "core/adblock/user_rules.h"

namespace orbitnest::mac {

namespace {

constexpr std::chrono::seconds kFilterListTimeout{15};

// The download's outcome, for the window that asked for it (or the fallback window).
class FilterListsUpdatedTask : public UiTask {
 public:
  FilterListsUpdatedTask(std::optional<std::string> error, WindowId window_id)
      : error_(std::move(error)), window_id_(window_id) {}

 private:
  void run() override {
    // The reload comes before the window lookup, so new lists take effect even when no window is
    // left to show the text.
    std::string text = apply_filter_list_outcome(error_);
    BrowserUiHandle handle = ui_for_id(window_id_);
    if (!handle)
      handle = ui_rc();
    show_settings_notice(handle, std::move(text));
  }

  std::optional<std::string> error_;
  WindowId window_id_;
};

// The settings copy of the window after a change: saved, then handed to every window.
void save_and_copy(const config::AppConfig& config) {
  // Callers pass a copy and release their window first, because the sync goes through every
  // window.
  report_save(kSettingsStore, config.save());
  sync_config_across_windows(config, false);
}

}  // namespace

std::vector<adblock::FilterListSource>& filter_list_sources() {
  static thread_local std::vector<adblock::FilterListSource> sources = adblock::public_filter_lists();
  return sources;
}

void trigger_filter_list_update(WindowId window_id) {
  show_settings_notice(ui_for_id(window_id), "Updating EasyList and EasyPrivacy filter lists...");
  // The sources are copied on the calling thread: filter_list_sources keeps a thread_local list,
  // so a call inside the job would get the worker's own list and miss changes made here.
  background_jobs().post([sources = filter_list_sources(), window_id](std::stop_token stop) {
    std::optional<std::string> error;
    // A missing folder and a failed download both end up in error; an empty error is what the task
    // takes as success.
    if (const auto folder = adblock::filter_lists_dir(); !folder) {
      error = "could not locate filter_lists directory";
    } else if (auto done = adblock::download_filter_lists_into(*folder, sources, kFilterListTimeout, stop);
               !done) {
      error = done.error().message();
    }
    post_ui_task(std::make_shared<FilterListsUpdatedTask>(std::move(error), window_id));
  });
}

std::string apply_filter_list_outcome(const std::optional<std::string>& error) {
  if (error)
    return fmt::format("Filter list update failed: {}", *error);
  // Reached only after a successful download; a failure returns above and leaves the engine as it
  // was. Without a shared shield the count is 0.
  const std::uint64_t rules = SHARED_ADBLOCKER ? SHARED_ADBLOCKER->reload_engine() : 0;
  return fmt::format("Updated filter lists: {} rules active.", rules);
}

std::string save_custom_adblock_rules(WindowId window_id, std::string_view text) {
  if (!adblock::user_rules_path())
    return "Could not locate adblock_rules.txt path.";
  if (auto written = adblock::write_user_rules(text); !written)
    return fmt::format("Failed writing rules: {}", written.error().message());
  std::shared_ptr<adblock::AdBlocker> shield = SHARED_ADBLOCKER;
  // The asking window's own shield is reloaded; the shared one stands in when that window is gone.
  if (BrowserUiHandle handle = ui_for_id(window_id))
    shield = handle->take()->adblocker;
  const std::uint64_t rules = shield ? shield->reload_engine() : 0;
  return fmt::format("Saved custom rules: {} total Shield rules active.", rules);
}

void clear_shield_exceptions() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  config::AppConfig config;
  {
    auto ui = handle->take();
    if (ui->adblocker)
      ui->adblocker->set_whitelisted_domains({});
    // Both lists must be emptied: the shield holds the one in use, the config the one that gets
    // saved.
    ui->config.adblock_whitelist.clear();
    ui->settings_status = "Cleared all site Shield exceptions.";
    config = ui->config;
  }
  save_and_copy(config);
}

void remove_shield_exception_at(std::size_t index) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  config::AppConfig config;
  {
    auto ui = handle->take();
    if (index >= ui->config.adblock_whitelist.size())
      return;
    // Copied, because the list is replaced below while the toggle and the message still need the
    // text.
    const std::string entry = ui->config.adblock_whitelist[index];
    if (ui->adblocker) {
      // Toggling a listed domain takes it off. The config then adopts the shield's resulting list,
      // so the two agree.
      ui->adblocker->toggle_domain_whitelist(entry);
      ui->config.adblock_whitelist = ui->adblocker->list_whitelisted_domains();
    } else {
      // Without a shield the entry is erased by position: index 1 of [a, b, c] leaves [a, c].
      ui->config.adblock_whitelist.erase(ui->config.adblock_whitelist.begin() +
                                         static_cast<std::ptrdiff_t>(index));
    }
    ui->settings_status = fmt::format("Removed Shield exception: {}", entry);
    config = ui->config;
  }
  save_and_copy(config);
}

void clear_whitelist_action(appkit::NSObject*) {
  clear_shield_exceptions();
}

void update_filter_lists_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // The window is held only for this statement, as the update takes it again to show its first
  // message.
  const WindowId window_id = handle->take()->window_id;
  trigger_filter_list_update(window_id);
}

void remove_whitelist_index_action(appkit::NSObject* sender) {
  if (const auto index = settings_row_index(sender))
    remove_shield_exception_at(*index);
}

void save_custom_adblock_rules_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  WindowId window_id = 0;
  std::string text;
  {
    auto ui = handle->take();
    window_id = ui->window_id;
    if (ui->settings_view)
      text = ui->settings_view->custom_rules_text();
  }
  // The block above has ended by now; both calls here take the window themselves.
  show_settings_notice(handle, save_custom_adblock_rules(window_id, text));
}

}  // namespace orbitnest::mac
