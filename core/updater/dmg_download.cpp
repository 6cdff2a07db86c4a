/*
 * Fetches the disk image of a release, checks it and leaves it in the updates folder under its
 * final name. download_and_verify_dmg validates the manifest, tries to reuse an earlier image, and
 * otherwise lets the HTTP callbacks feed a StagedImage, which needs create first, then append,
 * then finish. The bytes pass through one buffer to the file and then to the hasher, so the digest
 * is ready when the body ends. The rename comes last, so a failed or mismatching download never
 * gets the final name.
 */
#include "core/updater/dmg_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "core/persistence/store_file.h"
#include "core/vault/sha256.h"
#include "platform/base/text.h"
#include "platform/http/download.h"

namespace orbitnest::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Both helpers stop at kMax64 instead of wrapping round, so a huge byte count cannot make the
// percentage fall back.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax64 - b ? kMax64 : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > kMax64 / b ? kMax64 : a * b;
}

std::optional<std::uint64_t> usable_content_length(std::string_view value) {
  for (char c : value) {
    // Non-ASCII bytes fail here whether char is signed or not: they are negative in one case and
    // above 0x7E in the other.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  value = text::trim_ascii(value);
  // from_chars takes no plus sign, so one is dropped first: " +42 " gives 42, while "++42" fails
  // the digit test below.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || number == 0) return std::nullopt;
  return number;
}

// An image found under the final name is only reused when it is a plain file of ours that
// nobody else can change: in the shared temporary folder another user could otherwise leave a
// file there, or swap its contents after it was verified and before it is installed.
bool is_reusable_image(const fs::path& path) {
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link fails the regular-file test even when its
  // target would pass.
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The staging file, the running digest and the progress of one download.
class StagedImage {
 public:
  StagedImage(fs::path path, const DownloadProgress& progress) : path_(std::move(path)), progress_(progress) {
    buffer_.reserve(kDownloadChunkBytes);
  }
  // Only closes the descriptor. The staging file stays on disk until discard removes it or the
  // final rename moves it.
  ~StagedImage() { close(); }

  Result<void> create(std::uint64_t total) {
    total_ = total;
    // Made anew rather than emptied: when the updates folder is the shared temporary folder,
    // a link planted under this name must not make the download overwrite another file.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
      return Error("failed creating staging file " + path_.string(), system_error(errno));
    // O_EXCL makes the open fail if the name has come back since the unlink. The umask narrows
    // 0666, for example to 0644 under 022, which is_reusable_image later accepts.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return Error("failed creating staging file " + path_.string(), system_error(errno));
    report(0);
    return {};
  }

  // Collects the body in chunks of kDownloadChunkBytes before they go to the file and hasher.
  Result<void> append(std::string_view piece) {
    while (!piece.empty()) {
      // The buffer is never full here, because a full one is flushed in the same pass, so at least
      // one byte is taken. A piece of 100,000 bytes on an empty buffer causes one flush of 65,536
      // and leaves 34,464 waiting.
      const std::size_t take = std::min(piece.size(), kDownloadChunkBytes - buffer_.size());
      buffer_.insert(buffer_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
      piece.remove_prefix(take);
      if (buffer_.size() == kDownloadChunkBytes) OB_TRY(flush());
    }
    return {};
  }

  // The digest of everything received; the file is closed.
  Result<std::string> finish() {
    // The end of the body can still sit in the buffer, so it must be written and hashed before the
    // digest is taken.
    OB_TRY(flush());
    // Closing can bring up a write error the system had held back, so a failed close fails the
    // download.
    if (!close()) return Error("failed writing DMG staging file", system_error(errno));
    return hasher_.finalize_hex();
  }

  void discard() {
    close();
    remove_quietly(path_);
  }

  const fs::path& path() const { return path_; }

 private:
  Result<void> flush() {
    if (buffer_.empty()) return {};
    std::string_view chunk(buffer_.data(), buffer_.size());
    // write may take only part of the chunk, so the view shrinks by what was written while buffer_
    // stays whole for the hasher.
    while (!chunk.empty()) {
      const ssize_t written = ::write(fd_, chunk.data(), chunk.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return Error("failed writing DMG staging file", system_error(errno));
      chunk.remove_prefix(static_cast<std::size_t>(written));
    }
    hasher_.update(std::string_view(buffer_.data(), buffer_.size()));
    received_ = saturating_add(received_, buffer_.size());
    buffer_.clear();
    // Without a known total there is nothing to divide by, and no percentage is reported while
    // streaming.
    if (total_ != 0) {
      // The cap of 99 leaves 100 for a verified file and also covers a body longer than announced.
      // With a total of 1,000,000, the first full chunk gives 6,553,600 / 1,000,000 = 6, which is
      // reported because it is at least 0 + 2.
      const auto percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(saturating_mul(received_, 100) / total_, 99));
      if (percent >= last_reported_ + 2) report(percent);
    }
    return {};
  }

  void report(std::uint8_t percent) {
    last_reported_ = percent;
    if (progress_) progress_(percent);
  }

  bool close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Forgotten even when close fails, so the destructor cannot close the same number again after
    // it has been given to another file.
    fd_ = -1;
    return ok;
  }

  fs::path path_;
  // Held by reference, so the callback must outlive this object.
  const DownloadProgress& progress_;
  int fd_ = -1;
  std::vector<char> buffer_;
  vault::Sha256Hasher hasher_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  std::uint8_t last_reported_ = 0;
};

}  // namespace

std::uint64_t download_total_size(std::optional<std::string_view> content_length,
                                  std::uint64_t manifest_size_bytes) {
  if (!content_length) return manifest_size_bytes;
  return usable_content_length(*content_length).value_or(manifest_size_bytes);
}

fs::path updates_cache_dir() {
  if (auto data = persistence::data_dir()) return *data / "updates";
  std::error_code ignored;
  return fs::temp_directory_path(ignored);
}

Result<std::string> hash_file_sha256(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("failed opening " + path.string() + " for SHA-256", system_error(errno));
  vault::Sha256Hasher hasher;
  std::vector<char> buffer(kDownloadChunkBytes);
  while (true) {
    const ssize_t read = ::read(fd, buffer.data(), buffer.size());
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      // close may change errno, so the read error is saved first.
      const int error = errno;
      ::close(fd);
      return system_error(error);
    }
    if (read == 0) break;
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(read)));
  }
  ::close(fd);
  return hasher.finalize_hex();
}

Result<fs::path> download_and_verify_dmg(const ReleaseManifest& manifest, const fs::path& updates_dir,
                                         bool allow_loopback_http, const DownloadProgress& progress,
                                         std::stop_token stop) {
  // The steps below rely on this check: after it the URL scheme is an accepted one and the digest
  // has 64 hex digits.
  OB_TRY(validate_release_manifest(manifest, allow_loopback_http));
  std::error_code error;
  fs::create_directories(updates_dir, error);
  if (error) return Error("failed creating updates dir " + updates_dir.string(), Error(error.message()));

  const std::string tag = sanitize_version_tag(manifest.version);
  const fs::path final_path = updates_dir / ("orbitnest-" + tag + ".dmg");
  // The manifest may spell the digest in upper case, while the computed one is in lower case.
  const std::string expected = text::to_ascii_lower(text::trim(manifest.sha256));
  const auto report = [&](std::uint8_t percent) {
    if (progress) progress(percent);
  };

  // symlink_status does not follow links, so a dangling link under this name is noticed and
  // removed too.
  if (fs::exists(fs::symlink_status(final_path, error))) {
    std::optional<std::string> existing;
    // The digest decides about reuse, not the name. A file that fails the ownership test leaves
    // this unset, which equals no digest, so it is removed and fetched anew.
    if (is_reusable_image(final_path)) existing = hash_file_sha256(final_path).value_or(std::string());
    if (existing == expected) {
      report(100);
      return final_path;
    }
    remove_quietly(final_path);
  }

  StagedImage staged(updates_dir / ("orbitnest-" + tag + ".dmg.part"), progress);
  // How far the exchange got decides what a failure means to the user.
  enum class Stage { NoResponse, Refused, Streaming, WriteFailed } stage = Stage::NoResponse;
  http::Request request;
  request.url = std::string(text::trim(manifest.dmg_url));
  request.headers = {{"user-agent", updater_user_agent()}};
  request.timeout = kDownloadTimeout;
  request.stop = std::move(stop);
  http::BodyReceiver receiver;
  receiver.on_start = [&](int status, const http::Headers& headers) -> Result<void> {
    // Set before the checks, so an error status or a failed create reaches the user with its own
    // message.
    stage = Stage::Refused;
    if (status >= 400) return Error("DMG download returned HTTP " + std::to_string(status));
    std::optional<std::string_view> content_length;
    for (const auto& header : headers) {
      if (text::equals_ignore_ascii_case(header.name, "content-length")) {
        content_length = header.value;
        break;
      }
    }
    OB_TRY(staged.create(download_total_size(content_length, manifest.size_bytes)));
    stage = Stage::Streaming;
    return {};
  };
  receiver.on_piece = [&](std::string_view piece) -> Result<void> {
    auto appended = staged.append(piece);
    if (!appended) stage = Stage::WriteFailed;
    return appended;
  };

  if (auto exchange = http::download(request, receiver); !exchange) {
    // Only the last two stages are reached after the staging file was created, so only they
    // discard it.
    switch (stage) {
      case Stage::NoResponse:
        return std::move(exchange).error().context("failed downloading installer from " + manifest.dmg_url);
      case Stage::Refused:
        return std::move(exchange).error();
      case Stage::Streaming:
        staged.discard();
        return std::move(exchange).error().context("failed reading DMG stream");
      case Stage::WriteFailed:
        staged.discard();
        return std::move(exchange).error();
    }
  }

  auto digest = staged.finish();
  if (!digest) {
    staged.discard();
    return std::move(digest).error();
  }
  if (*digest != expected) {
    staged.discard();
    return Error("SHA-256 verification failed: expected " + expected + ", got " + *digest);
  }
  // Both names lie in the same folder, so the rename replaces the target in one step and no
  // half-copied image appears there.
  fs::rename(staged.path(), final_path, error);
  if (error) {
    staged.discard();
    return Error("failed moving verified DMG into " + final_path.string(), Error(error.message()));
  }
  report(100);
  return final_path;
}

}  // namespace orbitnest::updater
