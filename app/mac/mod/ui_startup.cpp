#include "app/mac/mod/ui_startup.h"

#include <cstdlib>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/diagnostics.h"
#include "app/mac/mod/fx_rates_task.h"
#include "app/mac/mod/main_menu.h"
#include "app/mac/mod/maintenance_tick.h"
#include "app/mac/mod/monitor_schedule.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/startup_failure.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/worker_pool.h"
#include "core/adblock/ad_blocker.h"
#include "core/config/app_config.h"
#include "core/state/clock.h"
#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

bool start_background_job(std::function<void(std::stop_token)> job) {
  return background_jobs().post(std::move(job));
}

void build_and_install_main_menu() {
  auto target = ObActionTarget::create(0);
  appkit::NSApplication& app = appkit::NSApplication::shared();
  auto menu = build_main_menu(target, app.shared_from_this());
  app.main_menu = menu;
  APP_MENU_TARGET = std::move(target);
  APP_MENU = menu;
  app.main_menu = menu;
}

}  // namespace

bool start_fx_refresh_if_due(const omnibar_calc::FxRateCache& cache,
                             std::uint64_t now_unix_secs,
                             const omnibar_calc::FxRateSource& source,
                             const JobStarter& start_job) {
  if (!omnibar_calc::fx_refresh_due(cache, now_unix_secs))
    return false;
  const bool started = start_job([source](std::stop_token stop) {
    omnibar_calc::run_fx_refresh(
        source,
        [](omnibar_calc::FxRateCache fresh) {
          post_ui_task(std::make_shared<FxRatesUpdatedTask>(std::move(fresh)));
        },
        std::move(stop));
  });
  // The browser works on the cached or built-in table; the next start tries again.
  if (!started)
    debug_line("exchange-rate refresh skipped: no background thread");
  return started;
}

std::optional<std::int64_t> first_update_check_delay_ms() {
  if (const char* feed = std::getenv("ORBITNEST_UPDATE_URL");
      feed != nullptr && text::is_valid_utf8(feed) && !text::trim(feed).empty()) {
    return kUpdateKickoffDelayWithFeedOverrideMs;
  }
  if (config::AppConfig::load().auto_check_updates)
    return kUpdateKickoffDelayMs;
  return std::nullopt;
}

void on_cef_context_initialized(std::shared_ptr<adblock::AdBlocker> adblocker,
                                std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
                                std::optional<std::string> start_url) {
  if (!appkit::is_main_thread()) {
    throw StartupFailure("on_cef_context_initialized must run on main thread");
  }
  SHARED_ADBLOCKER = std::move(adblocker);
  SHARED_PRIVACY = std::move(privacy);

  if (!BOOSTS)
    BOOSTS = power::BoostStore::load();
  if (!VAULT)
    VAULT = vault::VaultStore::load();
  if (!ARCHIVED_TABS)
    ARCHIVED_TABS = persistence::ArchivedTabsStore::load();
  if (!SESSION_PRESETS)
    SESSION_PRESETS = persistence::SessionPresetStore::load();

  const std::uint64_t now_ms = state::now_unix_ms();
  if (!FX_RATES)
    FX_RATES = omnibar_calc::FxRateCache::load();
  start_fx_refresh_if_due(*FX_RATES, now_ms / 1000, omnibar_calc::default_fx_rate_source(),
                          start_background_job);

  build_and_install_main_menu();

  LAST_MONITOR_POLL_MS = now_ms;
  create_browser_window(false, std::move(start_url), true);
  // Only now do the open spaces name every profile still in use.
  remove_unreachable_space_profiles();

  start_maintenance_ticker();
  if (const std::optional<std::int64_t> delay = first_update_check_delay_ms())
    post_ui_task_delayed(std::make_shared<UpdateStartupKickoffTask>(), *delay);
}

}  // namespace orbitnest::mac
