#pragma once

// The user interface's start, once the engine context is ready.

#include <memory>
#include <optional>
#include <string>

#include "core/privacy/request_privacy.h"

namespace orbitnest::adblock {
class AdBlocker;
}

namespace orbitnest::mac {

// Keeps the shared shield and privacy settings in SHARED_ADBLOCKER and SHARED_PRIVACY, loads
// the stores that exist once per application, and reports on standard output that the browser
// runs with its engine and no window (this machine has no window side yet), with the start
// address when one was given. Throws StartupFailure off the main thread.
void on_cef_context_initialized(std::shared_ptr<adblock::AdBlocker> adblocker,
                                std::shared_ptr<privacy::SharedPrivacyConfig> privacy,
                                std::optional<std::string> start_url);

}  // namespace orbitnest::mac
