#include "core/vault/master_key.h"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "core/vault/hex.h"
#include "platform/files/read_file.h"
#include "platform/files/write_new_file.h"

namespace orbitnest::vault {
namespace {

namespace fs = std::filesystem;

// A key file is 64 characters; anything much larger is not one, and reading it whole is pointless.
constexpr std::size_t kMaxKeyFileSize = 4096;

struct KeyFileText {
  bool exists = false;
  std::string text;
};

Result<KeyFileText> read_key_file(const fs::path& path) {
  files::FileRead read = files::read_file_bytes(path, kMaxKeyFileSize);
  if (read.errno_value == ENOENT) return KeyFileText{};
  if (!read.ok())
    return system_error(read.errno_value).context("could not read vault key file " + path.string());
  return KeyFileText{.exists = true, .text = std::move(read.bytes)};
}

std::optional<MasterKey> decode_key(std::string_view text) {
  const auto bytes = hex_decode(text);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  MasterKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// Renames a damaged key file to "vault.key.damaged-<ms>" (with a counter when taken), so that
// whatever it holds survives the new key.
Result<void> move_aside(const fs::path& path) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path.filename().string() + ".damaged-" + std::to_string(ms);
    if (attempt > 0) name += "-" + std::to_string(attempt);
    const fs::path target = path.parent_path() / name;
    // link() refuses to replace an existing file, so no earlier set-aside copy is lost.
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0)
        return system_error(errno).context("could not move damaged vault key file aside");
      return {};
    }
    if (errno == EEXIST) continue;
    // File systems without hard links: a rename to a name that is checked to be free.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
      struct stat info {};
      if (::lstat(target.c_str(), &info) == 0) continue;
      if (::rename(path.c_str(), target.c_str()) == 0) return {};
    }
    return system_error(errno).context("could not move damaged vault key file aside");
  }
  return Error("could not move damaged vault key file aside: no free name");
}

// Creates the file (it must not exist) with mode 0600 from the start and writes the key to disk.
// Answers false when another process created it first.
Result<bool> write_new_key_file(const fs::path& path, const MasterKey& key) {
  const auto failure = files::write_new_file(path, hex_encode(key), 0600);
  if (!failure) return true;
  std::string_view step = "write";
  switch (failure->step) {
    case files::WriteFailure::Step::create:
      if (failure->errno_value == EEXIST) return false;
      step = "create";
      break;
    case files::WriteFailure::Step::restrict_mode:
      step = "set the mode of";
      break;
    case files::WriteFailure::Step::flush:
      step = "flush";
      break;
    case files::WriteFailure::Step::write:
    case files::WriteFailure::Step::close:
      break;
  }
  return system_error(failure->errno_value)
      .context(fmt::format("could not {} vault key file {}", step, path.string()));
}

}  // namespace

Result<MasterKey> load_or_create_master_key(const fs::path& path, const RandomSource& random,
                                            const MayReplaceDamagedKey& may_replace_damaged) {
  // Two rounds at most: a second one only when another process created the file meanwhile.
  for (int round = 0; round < 2; ++round) {
    const KeyFileText file = OB_TRY(read_key_file(path));
    if (file.exists) {
      if (auto key = decode_key(file.text)) return *key;
      if (may_replace_damaged && !may_replace_damaged())
        return Error(fmt::format(
            "the vault key file {} is damaged; no new key was made, because the saved logins can "
            "only be read with the old one (put a good vault.key back, for instance from a backup)",
            path.string()));
      OB_TRY(move_aside(path));
    }

    MasterKey key;
    if (auto filled = fill_random(key, random); !filled.has_value())
      return std::move(filled).error().context("could not create vault key");
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    if (OB_TRY(write_new_key_file(path, key))) return key;
  }
  return Error("could not create vault key file " + path.string() + ": it keeps changing");
}

}  // namespace orbitnest::vault
