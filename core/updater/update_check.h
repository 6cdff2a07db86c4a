#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/updater/release_manifest.h"
#include "platform/base/result.h"

namespace orbitnest::updater {

inline constexpr std::chrono::milliseconds kFeedTimeout{10'000};
inline constexpr std::size_t kMaxFeedBytes = 10 * 1024 * 1024;

// Fetches the feed (blocking; worker threads only) and judges it: the release when it is valid
// and newer than `current_version`, none when it is not newer, else an error whose message is
// what the user is shown. A stop request of `stop` ends the fetch at once with an error.
Result<std::optional<ReleaseManifest>> check_for_update(std::string_view feed_url,
                                                        std::string_view current_version,
                                                        std::stop_token stop = {});

}  // namespace orbitnest::updater
