#pragma once

// A start of the browser while another runs on the same data folder: the running one opens what
// this start was asked to open (the "url" switch, resolved as the first window resolves it, then
// the URLs among the arguments) and this one has nothing more to do. Otherwise this process
// becomes the one that later starts hand their URLs to, and the URLs among its own arguments
// reach the application delegate as the system's would (its first window opens them).

#include <filesystem>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/launch_handoff.h"
#include "platform/base/result.h"

namespace orbitnest::config {
struct AppConfig;
}

namespace orbitnest::app {

Result<appkit::LaunchClaim> hand_over_or_claim_launch(const std::vector<std::string>& argv,
                                                      const std::filesystem::path& data_folder,
                                                      const config::AppConfig& config);

// A start that found a browser of its data folder running but could not hand it its addresses,
// or that could not tell whether one runs and then found the engine's profile taken, ends: the
// person who started it (from a menu, with no terminal to read) is told in an alert, with
// `reason`. Its one button is "Quit".
appkit::Ref<appkit::NSAlert> unreachable_browser_alert(const std::string& reason);
// Shows that alert to the person at the desktop and returns once they dismissed it; returns at
// once where nobody can see it.
void tell_unreachable_browser(const std::string& reason);

}  // namespace orbitnest::app
