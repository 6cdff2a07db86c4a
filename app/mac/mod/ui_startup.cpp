#include "app/mac/mod/ui_startup.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/startup_failure.h"
#include "app/mac/mod/ui_statics.h"
#include "core/adblock/ad_blocker.h"
#include "core/cdp/port.h"

namespace orbitnest::mac {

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
  if (!FX_RATES)
    FX_RATES = omnibar_calc::FxRateCache::load();

  fmt::print(stdout,
             "orbitnest: the engine runs headless with no browser window (this build has no window "
             "side); DevTools on 127.0.0.1:{}; start address: {}; stop with Ctrl-C or SIGTERM\n",
             cdp::configured_cdp_port(), start_url ? fmt::format("\"{}\"", *start_url) : "none");
  std::fflush(stdout);
}

}  // namespace orbitnest::mac
