#pragma once

// The release feed: where it is, what its document ("latest.json") holds, the rules a release
// must pass before the browser downloads anything, and how versions compare.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::updater {

// The version of this build; the current version of every check and part of the user agent.
inline constexpr std::string_view kRunningVersion = "0.1.0";
// The host of the built-in feed, also named in the "Checking ... for updates..." message.
inline constexpr std::string_view kBuiltInUpdateHost = "updates.orbitnest.app";
inline constexpr std::string_view kBuiltInFeedUrl =
    "https://updates.orbitnest.app/releases/latest.json";

// "orbitnest/0.1.0", sent with every request of the updater.
std::string updater_user_agent();

struct ReleaseManifest {
  std::string version;
  std::string dmg_url;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  std::string published_at;
  std::vector<std::string> notes;
  std::string min_macos;
};

// The trimmed ORBITNEST_UPDATE_URL when set and not blank, else the trimmed configured
// address when not blank, else the built-in feed.
std::string effective_feed_url(std::string_view configured);

// http with the host 127.0.0.1, localhost or [::1]: the only plain-HTTP addresses the
// updater accepts, and only for local verification.
bool is_loopback_http_url(std::string_view address);

// One JSON object with the required keys "version", "dmg_url", "sha256" and "size_bytes".
Result<ReleaseManifest> parse_release_manifest(std::string_view json_text);

// The first rule the manifest breaks, as a readable error.
Result<void> validate_release_manifest(const ReleaseManifest& manifest, bool allow_loopback_http);

// Whether `candidate` is strictly newer than `current`; both may be led by lower-case "v"s.
// Versions equal in precedence are ordered by their build metadata (none ranks lowest).
Result<bool> is_newer_version(std::string_view current, std::string_view candidate);

// The version with leading "v"s dropped and every character but ASCII letters, digits, "-"
// and "." replaced by "_", for file names.
std::string sanitize_version_tag(std::string_view version);

}  // namespace orbitnest::updater
