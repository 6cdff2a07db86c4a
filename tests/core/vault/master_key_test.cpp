/*
 * Exercises load_or_create_master_key against real files in a temporary folder. A missing file
 * leads to a new key, a good file is read and left as it is, and a damaged one is set aside before
 * a new key takes its place. Where the file cannot be read or written, or no random bytes can be
 * had, the caller gets an error and no key.
 */
#include "core/vault/master_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/vault/hex.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::vault {
namespace {

namespace fs = std::filesystem;

const char kKeyHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Matches on the prefix alone, since the rest of the name is not fixed here. The order of the
// result is whatever the directory iterator gives.
std::vector<fs::path> set_aside_files(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("vault.key.damaged-")) found.push_back(entry.path());
  return found;
}

TEST(MasterKey, CreatesAKeyFileWithMode0600AndLoadsItAgain) {
  testing::TempDir dir;
  const fs::path path = dir / "profile" / "vault.key";
  const mode_t old_mask = ::umask(0);  // even a permissive mask must not widen the file
  // The mask belongs to the whole process, so it is put back straight after this call, before a
  // failing ASSERT could leave the test with it still at 0.
  const auto created = load_or_create_master_key(path);
  ::umask(old_mask);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(testing::file_mode(path), 0600u);
  const std::string text = testing::read_file(path);
  // The file is the bare hex text without a line end: 32 key bytes make 64 characters.
  EXPECT_EQ(text, hex_encode(*created));
  EXPECT_EQ(text.size(), 64u);

  // With the file now present, the second call must read it; a fresh random key would differ from
  // the first.
  const auto again = load_or_create_master_key(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *created);
}

TEST(MasterKey, ReadsWhiteSpaceAndUpperCase) {
  testing::TempDir dir;
  for (const char* text : {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n",
                           "  000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n"}) {
    testing::write_file(dir / "vault.key", text);
    const auto key = load_or_create_master_key(dir / "vault.key");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(hex_encode(*key), kKeyHex);
    EXPECT_EQ(testing::read_file(dir / "vault.key"), text) << "a good key file is left as it is";
  }
}

TEST(MasterKey, DamagedKeyFileIsMovedAsideNotOverwritten) {
  // The length must be exact: 62 digits are 31 bytes and 66 digits are 33, and both count as
  // damaged. So does an empty file, which is not treated like a missing one.
  for (const char* damaged : {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e",  // 62
                              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f00",
                              "not a key", ""}) {
    SCOPED_TRACE(damaged);
    testing::TempDir dir;
    testing::write_file(dir / "vault.key", damaged);
    const auto key = load_or_create_master_key(dir / "vault.key");
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(testing::read_file(dir / "vault.key"), hex_encode(*key));
    EXPECT_EQ(testing::file_mode(dir / "vault.key"), 0600u);
    const auto aside = set_aside_files(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    // The old text survives byte for byte, so a key that was only slightly damaged can still be
    // recovered by hand.
    EXPECT_EQ(testing::read_file(aside[0]), damaged);
  }
}

TEST(MasterKey, KeyFileThatCannotBeReadIsAnErrorAndLeftAlone) {
  testing::TempDir dir;
  // A folder in the key file's place: it opens but cannot be read, which chmod cannot
  // arrange when the tests run as root.
  fs::create_directory(dir / "vault.key");
  const auto key = load_or_create_master_key(dir / "vault.key");
  ASSERT_FALSE(key.has_value());
  // Unlike damaged text, content that could not be read may still be a good key, so it is neither
  // moved aside nor replaced.
  EXPECT_EQ(key.error().message(), "could not read vault key file " + (dir / "vault.key").string());
  EXPECT_TRUE(fs::is_directory(dir / "vault.key"));
  EXPECT_TRUE(set_aside_files(dir.path()).empty());
}

TEST(MasterKey, NoKeyWhenItCannotBeWritten) {
  testing::TempDir dir;
  testing::write_file(dir / "blocker", "a file where the folder should be");
  // A regular file stands where a parent folder is needed, so creating the path fails even for
  // root.
  const auto key = load_or_create_master_key(dir / "blocker" / "vault.key");
  ASSERT_FALSE(key.has_value());
  EXPECT_NE(key.error().to_string().find("vault key file"), std::string::npos) << key.error();
}

TEST(MasterKey, NoKeyWithoutRandomBytes) {
  testing::TempDir dir;
  const auto key = load_or_create_master_key(dir / "vault.key", RandomSource{.use_getrandom = false, .device = ""});
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().message(), "could not create vault key");
  // Even an empty file left here would matter: the next load would take it for a damaged key.
  EXPECT_FALSE(fs::exists(dir / "vault.key"));
}

}  // namespace
}  // namespace orbitnest::vault
