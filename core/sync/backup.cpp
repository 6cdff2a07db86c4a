/*
 * Packs the listed profile files into one passphrase-encrypted backup file and restores them from
 * it. Export gathers the texts into a JSON bundle, encrypts it under a key derived from the
 * passphrase and wraps the result in a second JSON object, the envelope. Import undoes these steps
 * in reverse order and hands the files to place_files. The salt and the round count stand
 * unencrypted in the envelope, because import needs both before it can derive the key. Failures
 * come back as a Result.
 */
#include "core/sync/backup.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/persistence/store_file.h"
#include "core/persistence/user_file.h"
#include "core/sync/pbkdf2.h"
#include "core/sync/profile_files.h"
#include "core/vault/cipher.h"
#include "core/vault/hex.h"
#include "platform/base/text.h"
#include "platform/json/json.h"

namespace orbitnest::sync {
namespace {

namespace fs = std::filesystem;

bool in_backup_table(std::string_view name) {
  return std::find(kBackupFiles.begin(), kBackupFiles.end(), name) != kBackupFiles.end();
}

}  // namespace

// The key names here and in the matching to_json must change together, or backups already written
// can no longer be read.
Result<void> read_json(const json::Value& value, BackupBundle& bundle) {
  json::ObjectReader reader(value);
  reader.required("files", bundle.files);
  return reader.result();
}

Result<void> read_json(const json::Value& value, EncryptedBackupEnvelope& envelope) {
  json::ObjectReader reader(value);
  reader.required("version", envelope.version)
      .required("iterations", envelope.iterations)
      .required("salt_hex", envelope.salt_hex)
      .required("payload_enc", envelope.payload_enc);
  return reader.result();
}

json::Value to_json(const BackupBundle& bundle) {
  json::Value files = json::Value::object();
  for (const auto& [name, text] : bundle.files) files[name] = text;
  json::Value value = json::Value::object();
  value["files"] = std::move(files);
  return value;
}

json::Value to_json(const EncryptedBackupEnvelope& envelope) {
  json::Value value = json::Value::object();
  value["version"] = envelope.version;
  value["iterations"] = envelope.iterations;
  value["salt_hex"] = envelope.salt_hex;
  value["payload_enc"] = envelope.payload_enc;
  return value;
}

std::string default_backup_file_name(std::uint64_t unix_secs) {
  return fmt::format("orbitnest_backup_{}.obbackup", unix_secs);
}

Result<std::size_t> export_encrypted_backup(const fs::path& backup_path, std::string_view passphrase) {
  const fs::path data = OB_TRY(profile_data_dir());
  return export_encrypted_backup_from_dir(data, backup_path, passphrase);
}

// The same random source serves the salt and the encryption. The result is the number of files
// packed, which may be 0: a profile with none of the listed files still gives a valid backup.
Result<std::size_t> export_encrypted_backup_from_dir(const fs::path& data_dir, const fs::path& backup_path,
                                                     std::string_view passphrase,
                                                     const vault::RandomSource& random) {
  if (text::char_count(passphrase) < 4) return Error("passphrase must be at least 4 characters");

  BackupBundle bundle;
  for (std::string_view name : kBackupFiles) {
    // A missing or unreadable file is simply left out.
    auto text = read_profile_file(data_dir / name);
    // Two layers are checked: the outer one says whether reading worked, the inner one whether
    // there was a file.
    if (text.has_value() && text->has_value()) bundle.files.emplace(std::string(name), std::move(**text));
  }
  const std::string plain = OB_TRY(json::to_compact_text(to_json(bundle)));

  // A new salt for every export means that the same passphrase leads to a different key each time.
  vault::Bytes salt = OB_TRY(vault::random_bytes(16, random).transform_error(
      [](Error e) { return e.context("could not make a backup salt"); }));
  const vault::MasterKey key = pbkdf2_hmac_sha256(vault::as_bytes(passphrase), salt, kBackupIterations);
  EncryptedBackupEnvelope envelope{
      .version = 1,
      .iterations = kBackupIterations,
      .salt_hex = vault::hex_encode(salt),
      .payload_enc = OB_TRY(vault::encrypt_secret(key, plain, random)),
  };
  const std::string text = OB_TRY(json::to_pretty_text(to_json(envelope)));
  // A failed export leaves any earlier file at the path as it was; the folder is the user's, so
  // no file of theirs beside it is touched.
  if (auto written = persistence::replace_user_file(backup_path, text); !written.has_value())
    return Error(fmt::format("could not write {}: {}", backup_path.string(), written.error().message()));
  return bundle.files.size();
}

Result<std::size_t> import_encrypted_backup(const fs::path& backup_path, std::string_view passphrase) {
  const fs::path data = OB_TRY(profile_data_dir());
  return import_encrypted_backup_into_dir(backup_path, data, passphrase);
}

// The data folder is not touched until the envelope has been read, the payload decrypted and the
// bundle parsed, so a wrong passphrase or a damaged backup leaves the profile as it was.
Result<std::size_t> import_encrypted_backup_into_dir(const fs::path& backup_path, const fs::path& data_dir,
                                                     std::string_view passphrase) {
  auto file = read_profile_file(backup_path);
  if (!file.has_value() || !file->has_value()) return Error("failed reading backup file");

  auto envelope = json::read_text_as<EncryptedBackupEnvelope>(**file);
  if (!envelope.has_value()) return Error("invalid .obbackup envelope");

  const auto salt = vault::hex_decode(text::trim(envelope->salt_hex));
  if (!salt) return Error("corrupt backup salt");
  // The count comes from the file and the derivation time grows with it, so it has to be checked
  // before the key is derived.
  if (envelope->iterations > kMaxBackupIterations)
    return Error(fmt::format("backup asks for {} key derivation rounds; at most {} are allowed",
                             envelope->iterations, kMaxBackupIterations));

  // Uses the envelope's round count and not kBackupIterations, so a backup written with another
  // count still opens.
  const vault::MasterKey key = pbkdf2_hmac_sha256(vault::as_bytes(passphrase), *salt, envelope->iterations);
  const auto plain = vault::decrypt_secret(key, envelope->payload_enc);
  // A wrong passphrase and altered data both show up only as a failed decryption, hence one
  // message for the two.
  if (!plain) return Error("incorrect passphrase or tampered backup file");

  auto bundle = json::read_text_as<BackupBundle>(*plain);
  if (!bundle.has_value()) return Error("failed parsing decrypted backup payload");

  std::error_code error;
  // An already existing folder is no error here; a new profile may not have one yet.
  fs::create_directories(data_dir, error);
  if (error) return Error(fmt::format("could not create {}: {}", data_dir.string(), error.message()));

  // Names outside the table (which also keeps every name inside the data folder) are skipped.
  std::vector<StagedFile> files;
  // An unlisted name does not fail the import. The text is moved out, while the name, a map key,
  // has to be copied.
  for (auto& [name, text] : bundle->files)
    if (in_backup_table(name)) files.push_back({name, std::move(text)});
  return place_files(data_dir, files, ".restore.tmp");
}

}  // namespace orbitnest::sync
