/*
 * Exercises VaultStore from single entries up to its files. Logins go in under a normalized domain
 * and a trimmed user name, with the password encrypted under the key the caller passes, and come
 * out again by URL or by id. Later tests save and load the store and check what happens to a
 * damaged vault or key file. Those that use the default data folder first redirect the home
 * folder, because load, save and load_key take no path.
 */
#include "core/vault/vault_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/persistence/store_file.h"
#include "core/vault/cipher.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::vault {
namespace {

namespace fs = std::filesystem;

// A key of one repeated byte; a different fill stands for the wrong key.
MasterKey test_key(std::uint8_t fill = 0x11) {
  MasterKey key;
  key.fill(fill);
  return key;
}

TEST(VaultStore, SameSiteAndTrimmedUserUpdatesOneEntryInPlace) {
  VaultStore store;
  const MasterKey key = test_key();
  ASSERT_TRUE(store.add_or_update_at(1000, key, "Example.COM", "  alice ", "first").value());
  ASSERT_TRUE(store.add_or_update_at(2000, key, "other.org", "bob", "pw").value());
  ASSERT_TRUE(store.add_or_update_at(3000, key, "https://www.example.com/login", "alice", "second").value());

  ASSERT_EQ(store.entries.size(), 2u);
  // New logins go in front, so other.org is at 0. The update at 3000 leaves alice where she was
  // instead of moving her up.
  const VaultEntry& alice = store.entries[1];
  // The id joins the time of the first save with the number of entries after it, here 1000 and 1.
  // An update changes updated_ms and the password but keeps the id, so references to it stay
  // valid.
  EXPECT_EQ(alice.id, "pw_1000_1");
  EXPECT_EQ(alice.domain, "example.com");
  EXPECT_EQ(alice.username, "alice");
  EXPECT_EQ(alice.updated_ms, 3000u);
  EXPECT_EQ(store.decrypt_password(key, "pw_1000_1"), "second");
  EXPECT_EQ(store.entries[0].id, "pw_2000_2");
}

// Storing and comparing follow different rules: add_or_update_at tells Alice from alice, whereas
// holds_login ignores case and accepts the password of either entry.
TEST(VaultStore, UserNamesDifferingInCaseAreSeparateLogins) {
  VaultStore store;
  const MasterKey key = test_key();
  ASSERT_TRUE(store.add_or_update_at(1, key, "site.com", "Alice", "one").value());
  ASSERT_TRUE(store.add_or_update_at(2, key, "site.com", "alice", "two").value());
  EXPECT_EQ(store.entries.size(), 2u);
  // A third casing with either password counts as already stored.
  EXPECT_TRUE(store.holds_login(key, "https://site.com/", " ALICE ", "one"));
  EXPECT_TRUE(store.holds_login(key, "https://site.com/", "aLiCe", "two"));
  EXPECT_FALSE(store.holds_login(key, "https://site.com/", "alice", "three"));
  EXPECT_FALSE(store.holds_login(key, "https://site.com/", "bob", "one"));
  EXPECT_FALSE(store.holds_login(test_key(0x22), "https://site.com/", "alice", "one"))
      << "a password that does not decrypt is not the same login";
}

TEST(VaultStore, NothingStoredWithoutDomainUserOrPassword) {
  VaultStore store;
  const MasterKey key = test_key();
  // The result has two levels: value() being false means the input was refused, while a failure to
  // encrypt is an error without a value, as in the next test.
  EXPECT_FALSE(store.add_or_update(key, "", "u", "p").value());
  EXPECT_FALSE(store.add_or_update(key, "site.com", "   ", "p").value());
  EXPECT_FALSE(store.add_or_update(key, "site.com", "u", "").value());
  EXPECT_TRUE(store.entries.empty());
  // The password is never trimmed.
  ASSERT_TRUE(store.add_or_update(key, "site.com", "u", " p ").value());
  EXPECT_EQ(store.decrypt_password(key, store.entries[0].id), " p ");
}

TEST(VaultStore, NothingStoredWithoutRandomBytes) {
  VaultStore store;
  const auto stored = store.add_or_update(test_key(), "site.com", "u", "p", RandomSource{.use_getrandom = false, .device = ""});
  EXPECT_FALSE(stored.has_value());
  EXPECT_TRUE(store.entries.empty());
}

// A login for example.com also fills mail.example.com, but not the other way round. The domain
// badexample.com ends in the same letters without being a subdomain, so a plain suffix comparison
// would match too much.
TEST(VaultStore, LoginsFillTheirSubdomainsNotTheReverse) {
  VaultStore store;
  const MasterKey key = test_key();
  ASSERT_TRUE(store.add_or_update_at(1, key, "example.com", "bare", "p").value());
  ASSERT_TRUE(store.add_or_update_at(2, key, "mail.example.com", "sub", "p").value());
  ASSERT_TRUE(store.add_or_update_at(3, key, "badexample.com", "other", "p").value());

  // Returns the names in the order of the matches, so the checks below cover the order as well.
  auto users = [&](std::string_view url) {
    std::vector<std::string> names;
    for (const auto& e : store.matches_for_url(url)) names.push_back(e.username);
    return names;
  };
  EXPECT_EQ(users("https://mail.example.com/inbox"), (std::vector<std::string>{"sub", "bare"}));
  EXPECT_EQ(users("https://www.example.com/"), (std::vector<std::string>{"bare"}));
  EXPECT_EQ(users("https://a.b.example.com/"), (std::vector<std::string>{"bare"}));
  EXPECT_TRUE(users("").empty());
  EXPECT_TRUE(users("https://example.org/").empty());
}

TEST(VaultStore, DecryptAndRemoveById) {
  VaultStore store;
  const MasterKey key = test_key();
  ASSERT_TRUE(store.add_or_update_at(5, key, "a.com", "u", "secret").value());
  EXPECT_EQ(store.decrypt_password(key, "pw_5_1"), "secret");
  // A wrong key is noticed and gives nullopt, never garbled text. An unknown id gives the same
  // answer, so a caller cannot tell the two apart.
  EXPECT_EQ(store.decrypt_password(test_key(0x33), "pw_5_1"), std::nullopt);
  EXPECT_EQ(store.decrypt_password(key, "pw_missing"), std::nullopt);
  EXPECT_FALSE(store.remove("pw_missing"));
  EXPECT_TRUE(store.remove("pw_5_1"));
  EXPECT_TRUE(store.entries.empty());
}

TEST(VaultStore, SavesFiveKeysInOrderAndNoPlainPassword) {
  testing::TempDir dir;
  VaultStore store;
  ASSERT_TRUE(store.add_or_update_at(42, test_key(), "a.com", "u", "plain-secret").value());
  ASSERT_TRUE(store.save_to(dir / "vault.json").has_value());
  const std::string text = testing::read_file(dir / "vault.json");
  EXPECT_EQ(text.find("plain-secret"), std::string::npos);
  const auto id = text.find("\"id\""), domain = text.find("\"domain\""), user = text.find("\"username\""),
             enc = text.find("\"password_enc\""), updated = text.find("\"updated_ms\": 42");
  // A text that is not found has the position npos, the largest value. In a strictly rising chain
  // only the last position could be npos, so one extra check proves that all five are present.
  EXPECT_TRUE(id < domain && domain < user && user < enc && enc < updated && updated != std::string::npos)
      << text;
  EXPECT_EQ(VaultStore::load_from(dir / "vault.json"), store);
}

TEST(VaultStore, UnreadableFileLoadsEmptyAndIsKeptAsideAtTheNextSave) {
  testing::TempDir dir;
  // One entry lacks "updated_ms": the whole file does not load.
  const std::string damaged =
      R"({"entries": [{"id": "pw_1_1", "domain": "a.com", "username": "u", "password_enc": "v1:00::00"}]})";
  testing::write_file(dir / "vault.json", damaged);
  // Loading reports no error: a damaged file and a missing one both come back as an empty store.
  VaultStore store = VaultStore::load_from(dir / "vault.json");
  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(VaultStore::load_from(dir / "missing.json").entries.empty());

  ASSERT_TRUE(store.add_or_update(test_key(), "b.com", "v", "p").value());
  // The store now knows only the new login, so simply overwriting the file would lose the entry of
  // user u for good.
  ASSERT_TRUE(store.save_to(dir / "vault.json").has_value());
  EXPECT_EQ(VaultStore::load_from(dir / "vault.json"), store);
  bool kept = false;
  // The end of the name is not fixed, so the folder is searched and the content must match the
  // damaged text exactly.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("vault.json.unreadable-"))
      kept = testing::read_file(entry.path()) == damaged;
  EXPECT_TRUE(kept) << "the logins of the damaged file must survive the save";
}

TEST(VaultStore, KeyAndFileLiveInTheDataFolder) {
  testing::TempDir home;
  // Points the data folder into the temporary one for this scope. It is declared after home and
  // therefore undone first, while the folder object still exists.
  user_dirs::ScopedHomeOverride override_home(home.path());
  const auto key = VaultStore::load_key();
  ASSERT_TRUE(key.has_value()) << key.error();
  const auto key_path = persistence::data_file_path("vault.key");
  ASSERT_TRUE(key_path.has_value());
  EXPECT_EQ(testing::file_mode(*key_path), 0600u);
  // The second call must find the stored key; a new one would make earlier passwords
  // undecryptable.
  EXPECT_EQ(VaultStore::load_key().value(), *key);

  VaultStore store;
  ASSERT_TRUE(store.add_or_update(*key, "a.com", "u", "p").value());
  ASSERT_TRUE(store.save().has_value());
  EXPECT_EQ(VaultStore::load(), store);
}

// A damaged key is replaced only when no saved login needs it: otherwise every password would
// become undecryptable without a word.
TEST(VaultStore, DamagedKeyIsReplacedOnlyWhileTheVaultHoldsNoLogins) {
  // Calling load_or_create_master_key directly replaces any damaged key. This test covers the
  // condition that load_key adds, which depends on the entries in vault.json.
  struct Case {
    const char* name;
    bool vault_holds_logins;
  };
  for (const Case c : {Case{"empty vault", false}, Case{"vault with a login", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    user_dirs::ScopedHomeOverride override_home(home.path());
    const fs::path key_path = *persistence::data_file_path("vault.key");
    const fs::path vault_path = *persistence::data_file_path("vault.json");
    VaultStore vault;
    if (c.vault_holds_logins) {
      ASSERT_TRUE(vault.add_or_update(test_key(), "a.com", "u", "p").value());
    }
    // The vault is saved in both cases, so the first one has a vault file without entries rather
    // than no file.
    ASSERT_TRUE(vault.save().has_value());
    const std::string vault_text = testing::read_file(vault_path);
    testing::write_file(key_path, "not a key");

    const auto key = VaultStore::load_key();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(key_path.parent_path()))
      names.push_back(entry.path().filename().string());
    // Directory order is not fixed. Sorted, the names are vault.json, vault.key and then
    // vault.key.damaged-, which is why the last check looks at index 2.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(testing::read_file(vault_path), vault_text);
    if (c.vault_holds_logins) {
      ASSERT_FALSE(key.has_value());
      EXPECT_NE(key.error().message().find(key_path.string() + " is damaged; no new key was made"),
                std::string::npos)
          << key.error();
      // The damaged key stays under its own name, and the exact list of names below shows that no
      // copy or new file was made either.
      EXPECT_EQ(testing::read_file(key_path), "not a key");
      EXPECT_EQ(names, (std::vector<std::string>{"vault.json", "vault.key"}));
    } else {
      ASSERT_TRUE(key.has_value()) << key.error();
      EXPECT_EQ(testing::read_file(key_path).size(), 64u);
      ASSERT_EQ(names.size(), 3u);
      EXPECT_TRUE(names[2].starts_with("vault.key.damaged-")) << names[2];
    }
  }
}

TEST(VaultStore, NoDataFolderMeansNoKeyAndNoSave) {
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  // load has no way to report an error and gives an empty store, while load_key and save say that
  // the folder is missing.
  EXPECT_TRUE(VaultStore::load().entries.empty());
  const auto key = VaultStore::load_key();
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().message(), "could not locate user data directory");
  const auto saved = VaultStore{}.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(), "could not locate user data directory");
}

}  // namespace
}  // namespace orbitnest::vault
