#pragma once

// The user interface's start, once the engine context is ready.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/omnibar_calc/fx_rates.h"
#include "core/privacy/request_privacy.h"

namespace orbitnest::adblock {
class AdBlocker;
}

namespace orbitnest::mac {

inline constexpr std::int64_t kUpdateKickoffDelayMs = 4000;
inline constexpr std::int64_t kUpdateKickoffDelayWithFeedOverrideMs = 600;

// Keeps the shared shield and privacy settings in SHARED_ADBLOCKER and SHARED_PRIVACY, loads
// the stores that exist once per application, refreshes the exchange rates when they are old,
// builds the main menu on an action target bound to no window, opens the first window (the only
// one that restores the saved session), arms the maintenance tick and schedules the first update
// check. Throws StartupFailure off the main thread.
void on_cef_context_initialized(std::shared_ptr<adblock::AdBlocker> adblocker,
                                std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
                                std::optional<std::string> start_url);

// Hands a job to a background thread that owns it (the token asks the job to give up); false
// when no thread could take it.
using JobStarter = std::function<bool(std::function<void(std::stop_token)>)>;

// Starts the exchange-rate refresh when the table was never fetched or is at least 12 hours
// old at `now_unix_secs`; the fresh table comes back as an FxRatesUpdatedTask. A refresh that
// cannot get a thread is skipped with a diagnostic line: the cached table serves meanwhile.
// Whether a refresh was started.
bool start_fx_refresh_if_due(const omnibar_calc::FxRateCache& cache,
                             std::uint64_t now_unix_secs,
                             const omnibar_calc::FxRateSource& source,
                             const JobStarter& start_job);

// The delay of the first update check: 600 ms when ORBITNEST_UPDATE_URL names a feed (even with
// automatic checks off), else 4000 ms when the settings file has automatic checks on, else none.
std::optional<std::int64_t> first_update_check_delay_ms();

}  // namespace orbitnest::mac
