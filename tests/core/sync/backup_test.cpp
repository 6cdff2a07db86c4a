#include "core/sync/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/persistence/store_file.h"
#include "core/sync/pbkdf2.h"
#include "core/sync/profile_files.h"
#include "core/vault/cipher.h"
#include "core/vault/hex.h"
#include "platform/json/json.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::sync {
namespace {

namespace fs = std::filesystem;

void fill_profile(const fs::path& dir) {
  fs::create_directories(dir);
  for (const char* name : {"config.json", "bookmarks.json", "workflows.json", "boosts.json", "vault.json",
                           "vault.key", "reading_list.json", "monitors.json", "session.json", "adblock_rules.txt",
                           "history.json", "fx_rates.json"})
    testing::write_file(dir / name, std::string("text of ") + name + " \xc3\xa9");
}

// An envelope made by hand, for files that our own export would never write.
std::string handmade_backup(const std::string& bundle_text, std::string_view passphrase, std::uint32_t iterations,
                            std::uint32_t version = 1) {
  const vault::Bytes salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const auto key = pbkdf2_hmac_sha256(vault::as_bytes(passphrase), salt, iterations);
  json::Value envelope = json::Value::object();
  envelope["version"] = version;
  envelope["iterations"] = iterations;
  envelope["salt_hex"] = vault::hex_encode(salt);
  envelope["payload_enc"] = vault::encrypt_secret(key, bundle_text).value();
  return json::to_pretty_text(envelope).value();
}

TEST(EncryptedBackup, RoundTripRestoresEveryTableFile) {
  testing::TempDir root;
  fill_profile(root / "data");
  const auto exported = export_encrypted_backup_from_dir(root / "data", root / "out" / "b.obbackup", "correct horse");
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ(*exported, 10u);

  const std::string file = testing::read_file(root / "out" / "b.obbackup");
  EXPECT_EQ(file.find("text of"), std::string::npos);
  auto envelope = json::parse_strict(file).value();
  EXPECT_EQ(file.back(), '}');
  std::vector<std::string> keys;
  for (const auto& [key, value] : envelope.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "iterations", "salt_hex", "payload_enc"}));
  EXPECT_EQ(envelope["version"], 1);
  EXPECT_EQ(envelope["iterations"], 60000);
  EXPECT_EQ(envelope["salt_hex"].get<std::string>().size(), 32u);

  const auto restored = import_encrypted_backup_into_dir(root / "out" / "b.obbackup", root / "restored", "correct horse");
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(*restored, 10u);
  for (const auto& name : kBackupFiles)
    EXPECT_EQ(testing::read_file(root / "restored" / name), testing::read_file(root / "data" / name)) << name;
  EXPECT_FALSE(fs::exists(root / "restored" / "history.json"));
  for (const auto& name : kBackupFiles) EXPECT_EQ(testing::file_mode(root / "restored" / name), 0600u) << name;
}

TEST(EncryptedBackup, MissingFilesAreLeftOut) {
  testing::TempDir root;
  fill_profile(root / "data");
  fs::remove(root / "data" / "vault.key");
  fs::remove(root / "data" / "session.json");
  const auto exported = export_encrypted_backup_from_dir(root / "data", root / "b.obbackup", "pass");
  ASSERT_TRUE(exported.has_value());
  EXPECT_EQ(*exported, 8u);
}

TEST(EncryptedBackup, ShortPassphraseIsRefused) {
  testing::TempDir root;
  fill_profile(root / "data");
  const auto exported = export_encrypted_backup_from_dir(root / "data", root / "b.obbackup", "abc");
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error().message(), "passphrase must be at least 4 characters");
  EXPECT_FALSE(fs::exists(root / "b.obbackup"));
  // Characters, not bytes: four accented letters are enough.
  EXPECT_TRUE(export_encrypted_backup_from_dir(root / "data", root / "b.obbackup", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
                  .has_value());
}

TEST(EncryptedBackup, ExportFailsWithoutRandomBytes) {
  testing::TempDir root;
  fill_profile(root / "data");
  const auto exported = export_encrypted_backup_from_dir(root / "data", root / "b.obbackup", "pass",
                                                         vault::RandomSource{.use_getrandom = false, .device = ""});
  ASSERT_FALSE(exported.has_value());
  EXPECT_FALSE(fs::exists(root / "b.obbackup"));
}

TEST(EncryptedBackup, ImportErrorsNameTheirCause) {
  testing::TempDir root;
  fill_profile(root / "data");
  ASSERT_TRUE(export_encrypted_backup_from_dir(root / "data", root / "good.obbackup", "right").has_value());
  const std::string good = testing::read_file(root / "good.obbackup");
  auto envelope = json::parse_strict(good).value();

  auto with = [&](const char* key, json::Value value) {
    json::Value changed = envelope;
    changed[key] = std::move(value);
    return json::to_pretty_text(changed).value();
  };
  auto without = [&](const char* key) {
    json::Value changed = envelope;
    changed.erase(key);
    return json::to_pretty_text(changed).value();
  };
  std::string payload = envelope["payload_enc"].get<std::string>();
  payload[payload.size() - 1] = payload.back() == '0' ? '1' : '0';

  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    const char* passphrase;
    const char* message;
  };
  const Case cases[] = {
      {"NoFile", std::nullopt, "right", "failed reading backup file"},
      {"NotUtf8", std::string("\xff\xfe"), "right", "failed reading backup file"},
      {"NotJson", std::string("garbage"), "right", "invalid .obbackup envelope"},
      {"MissingSalt", without("salt_hex"), "right", "invalid .obbackup envelope"},
      {"IterationsAsText", with("iterations", "60000"), "right", "invalid .obbackup envelope"},
      {"NegativeVersion", with("version", -1), "right", "invalid .obbackup envelope"},
      {"OddSalt", with("salt_hex", "abc"), "right", "corrupt backup salt"},
      {"SaltWithZ", with("salt_hex", "zz"), "right", "corrupt backup salt"},
      {"WrongPassphrase", good, "wrong", "incorrect passphrase or tampered backup file"},
      {"TamperedPayload", with("payload_enc", payload), "right", "incorrect passphrase or tampered backup file"},
      {"TamperedSalt", with("salt_hex", std::string(32, '0')), "right", "incorrect passphrase or tampered backup file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = root / (std::string(c.name) + ".obbackup");
    if (c.file) testing::write_file(path, *c.file);
    const auto restored = import_encrypted_backup_into_dir(path, root / "target", c.passphrase);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().message(), c.message);
    EXPECT_FALSE(fs::exists(root / "target"));
  }
}

TEST(EncryptedBackup, StoredIterationCountAndAnyVersionAreHonoured) {
  testing::TempDir root;
  const std::string bundle = R"({"files":{"bookmarks.json":"b","history.json":"not in the table"}})";
  testing::write_file(root / "b.obbackup", handmade_backup(bundle, "pass", 1000, 2));
  const auto restored = import_encrypted_backup_into_dir(root / "b.obbackup", root / "data", "pass");
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(*restored, 1u);
  EXPECT_EQ(testing::read_file(root / "data" / "bookmarks.json"), "b");
  EXPECT_FALSE(fs::exists(root / "data" / "history.json"));
}

TEST(EncryptedBackup, HugeIterationCountIsRefusedBeforeDeriving) {
  testing::TempDir root;
  std::string file = handmade_backup(R"({"files":{}})", "pass", 1);
  auto envelope = json::parse_strict(file).value();
  envelope["iterations"] = 4'000'000'000u;
  testing::write_file(root / "b.obbackup", json::to_pretty_text(envelope).value());
  const auto restored = import_encrypted_backup_into_dir(root / "b.obbackup", root / "data", "pass");
  ASSERT_FALSE(restored.has_value());
  EXPECT_NE(restored.error().message().find("4000000000"), std::string::npos);
}

TEST(EncryptedBackup, BadPayloadsAndUnsafeNames) {
  testing::TempDir root;
  for (const char* bundle : {R"({"nofiles":{}})", R"({"files":{"a":1}})", "[]"}) {
    SCOPED_TRACE(bundle);
    testing::write_file(root / "b.obbackup", handmade_backup(bundle, "pass", 1));
    const auto restored = import_encrypted_backup_into_dir(root / "b.obbackup", root / "data", "pass");
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().message(), "failed parsing decrypted backup payload");
  }
  // Names that would leave the data folder are not in the table, so they are never written.
  testing::write_file(root / "b.obbackup",
                      handmade_backup(R"({"files":{"../config.json":"x","sub/vault.key":"y","/tmp/x":"z"}})", "pass", 1));
  const auto restored = import_encrypted_backup_into_dir(root / "b.obbackup", root / "data" / "inner", "pass");
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(*restored, 0u);
  EXPECT_FALSE(fs::exists(root / "data" / "config.json"));
}

TEST(EncryptedBackup, RestoreFailingMidwayLeavesTheOldProfileWhole) {
  testing::TempDir root;
  fill_profile(root / "data");
  ASSERT_TRUE(export_encrypted_backup_from_dir(root / "data", root / "b.obbackup", "pass").has_value());
  fill_profile(root / "current");
  for (const char* name : {"config.json", "vault.json", "session.json"})
    testing::write_file(root / "current" / name, "current");
  // Staging of one file fails: a folder is in the way.
  fs::create_directories(root / "current" / "session.json.restore.tmp" / "x");

  const auto restored = import_encrypted_backup_into_dir(root / "b.obbackup", root / "current", "pass");
  ASSERT_FALSE(restored.has_value());
  for (const char* name : {"config.json", "vault.json", "session.json"})
    EXPECT_EQ(testing::read_file(root / "current" / name), "current") << name;
  for (const auto& entry : fs::directory_iterator(root / "current")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(!name.ends_with(".restore.tmp") || name == "session.json.restore.tmp") << name;
  }
}

// The restore that once left the backup's vault.json beside the old key: a folder named
// vault.key makes its rename fail after vault.json was replaced. Every file goes back.
TEST(EncryptedBackup, RestoreWhoseRenameFailsLatePutsEveryOldFileBack) {
  testing::TempDir root;
  fill_profile(root / "data");
  ASSERT_TRUE(export_encrypted_backup_from_dir(root / "data", root / "b.obbackup", "pass").has_value());
  fs::create_directories(root / "current");
  for (const char* name : {"config.json", "vault.json", "bookmarks.json"})
    testing::write_file(root / "current" / name, std::string("current ") + name);
  fs::create_directories(root / "current" / "vault.key" / "inside");

  const auto restored = import_encrypted_backup_into_dir(root / "b.obbackup", root / "current", "pass");
  ASSERT_FALSE(restored.has_value());
  EXPECT_NE(restored.error().message().find("vault.key"), std::string::npos) << restored.error();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root / "current")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bookmarks.json", "config.json", "vault.json", "vault.key"}));
  for (const char* name : {"config.json", "vault.json", "bookmarks.json"})
    EXPECT_EQ(testing::read_file(root / "current" / name), std::string("current ") + name) << name;
  EXPECT_TRUE(fs::is_directory(root / "current" / "vault.key" / "inside"));
}

TEST(EncryptedBackup, DataFolderFunctionsNeedOne) {
  testing::TempDir home;
  {
    user_dirs::ScopedHomeOverride override_home(home.path());
    fill_profile(persistence::data_dir().value());
    ASSERT_EQ(export_encrypted_backup(home / "b.obbackup", "pass").value(), 10u);
    fs::remove_all(persistence::data_dir().value());
    ASSERT_EQ(import_encrypted_backup(home / "b.obbackup", "pass").value(), 10u);
    EXPECT_TRUE(fs::exists(persistence::data_dir().value() / "vault.key"));
  }
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  EXPECT_EQ(export_encrypted_backup(home / "b.obbackup", "pass").error().message(),
            "could not locate orbitnest data directory");
  EXPECT_EQ(import_encrypted_backup(home / "b.obbackup", "pass").error().message(),
            "could not locate orbitnest data directory");
}

TEST(EncryptedBackup, DefaultFileName) {
  EXPECT_EQ(default_backup_file_name(1700000000), "orbitnest_backup_1700000000.obbackup");
}

}  // namespace
}  // namespace orbitnest::sync
