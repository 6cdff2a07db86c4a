#pragma once

// The verified download of an installer image into the updates folder: streamed to a staging
// file while it is hashed, and given its final name only when its SHA-256 digest is the one
// the release names. A verified image already there is reused.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/updater/release_manifest.h"
#include "platform/base/result.h"

namespace orbitnest::updater {

inline constexpr std::chrono::milliseconds kDownloadTimeout{300'000};
// The unit in which the image goes to the file and the hasher.
inline constexpr std::size_t kDownloadChunkBytes = 64 * 1024;

// Percentages 0 to 99 while streaming (in steps of at least 2), 100 for a verified file.
using DownloadProgress = std::function<void(std::uint8_t percent)>;

// The updates folder of the data folder (not created); the system's temporary folder when
// there is no data folder.
std::filesystem::path updates_cache_dir();

// Blocking; worker threads only. The path of the verified image, or an error whose message is
// what the user is shown. A stop request of `stop` ends the download at once; what was staged
// is removed.
Result<std::filesystem::path> download_and_verify_dmg(const ReleaseManifest& manifest,
                                                      const std::filesystem::path& updates_dir,
                                                      bool allow_loopback_http,
                                                      const DownloadProgress& progress,
                                                      std::stop_token stop = {});

// The size progress is measured against: the "content-length" value when it is usable
// (visible ASCII, tabs allowed; trimmed, a decimal number with at most one leading "+" that
// fits in 64 bits and is not zero), else the manifest's size.
std::uint64_t download_total_size(std::optional<std::string_view> content_length,
                                  std::uint64_t manifest_size_bytes);

// The file's SHA-256 digest as 64 lower-case hexadecimal digits.
Result<std::string> hash_file_sha256(const std::filesystem::path& path);

}  // namespace orbitnest::updater
