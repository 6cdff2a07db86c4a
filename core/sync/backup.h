#pragma once

// Encrypted backups: the profile files of kBackupFiles in one passphrase-protected
// ".obbackup" file. The file is a JSON envelope (version, PBKDF2 iteration count, salt) around
// the secret cipher's text of the bundle {"files": {name: text, ...}}. UI thread, synchronous.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/vault/random.h"
#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::sync {

inline constexpr std::uint32_t kBackupIterations = 60000;
// Far above what any backup of ours uses; a file asking for more would hold the UI thread for
// minutes, so it is refused.
inline constexpr std::uint32_t kMaxBackupIterations = 10'000'000;

struct BackupBundle {
  std::map<std::string, std::string> files;
};

struct EncryptedBackupEnvelope {
  std::uint32_t version = 1;
  std::uint32_t iterations = kBackupIterations;
  std::string salt_hex;
  std::string payload_enc;
};

Result<void> read_json(const json::Value& value, BackupBundle& bundle);
Result<void> read_json(const json::Value& value, EncryptedBackupEnvelope& envelope);
json::Value to_json(const BackupBundle& bundle);
json::Value to_json(const EncryptedBackupEnvelope& envelope);

// "orbitnest_backup_<unix seconds>.obbackup", offered as the file name on export.
std::string default_backup_file_name(std::uint64_t unix_secs);

// Writes the readable files of the data folder into an encrypted backup at `backup_path`,
// replacing it in one step, and answers how many went in.
Result<std::size_t> export_encrypted_backup(const std::filesystem::path& backup_path, std::string_view passphrase);
Result<std::size_t> export_encrypted_backup_from_dir(const std::filesystem::path& data_dir,
                                                     const std::filesystem::path& backup_path,
                                                     std::string_view passphrase,
                                                     const vault::RandomSource& random = {});

// Restores the files of a backup into the data folder and answers how many. Only names of the
// backup table are written; nothing is written unless every file could be staged first.
Result<std::size_t> import_encrypted_backup(const std::filesystem::path& backup_path, std::string_view passphrase);
Result<std::size_t> import_encrypted_backup_into_dir(const std::filesystem::path& backup_path,
                                                     const std::filesystem::path& data_dir,
                                                     std::string_view passphrase);

}  // namespace orbitnest::sync
