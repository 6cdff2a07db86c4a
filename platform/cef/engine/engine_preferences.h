#pragma once

// The engine's own profile preferences that keep its interface out of sight. The engine would
// otherwise offer to save passwords and addresses in bubbles of its own beside the browser's
// "Save login" question and password vault, and ask about a site's permissions, devices and
// link handling in bubbles and choosers of its own, keeping the answers in its profile; those
// offers and questions are turned off in the profile before the engine starts, since it reads
// them only then, and the answers it kept before are forgotten. Internal to platform/cef.

#include <filesystem>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace orbitnest::cef::detail {

// The preferences merged into the profile's, as the engine spells them.
json::Value engine_interface_preferences();

// Merges them into `profile`/Default/Preferences, keeping every other preference the engine
// wrote there but its own answers to sites. A file that holds no JSON object is kept aside as "Preferences.damaged" (the
// engine would start over without it anyway) and a new one written.
Result<void> write_engine_preferences(const std::filesystem::path& profile);

}  // namespace orbitnest::cef::detail
