#pragma once

// Saved logins, kept in vault.json with every password encrypted under the master key
// (core/vault/cipher.h). Newest first. Passwords never appear in the file in plain text.
// Used on the UI thread only; the store is a plain value, the caller saves after each change.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/bytes.h"
#include "core/vault/random.h"
#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::vault {

struct VaultEntry {
  // "pw_<ms>_<n>": creation time and the number of entries then held plus one, or the next
  // number up when that id is taken.
  std::string id;
  // The site's host key (privacy::normalize_domain_host); never empty.
  std::string domain;
  // Trimmed; never empty.
  std::string username;
  // encrypt_secret of the password.
  std::string password_enc;
  // When the password was last saved, Unix ms.
  std::uint64_t updated_ms = 0;

  friend bool operator==(const VaultEntry&, const VaultEntry&) = default;
};

struct VaultStore {
  std::vector<VaultEntry> entries;

  static constexpr std::string_view kFileName = "vault.json";
  static constexpr std::string_view kKeyFileName = "vault.key";

  // Never fails: a missing, unreadable or malformed file (an entry lacking one of its five
  // keys included) gives an empty vault. Saving over such a file keeps it aside first.
  static VaultStore load();
  static VaultStore load_from(const std::filesystem::path& path);
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;

  // The master key of the data folder's vault.key, created on first use
  // (load_or_create_master_key); an error without a data folder or when no key can be had.
  // A damaged key file is replaced only while vault.json holds no logins; otherwise it is an
  // error that names the file, and both files stay as they are.
  static Result<MasterKey> load_key(const RandomSource& random = {});

  // Stores a login: the domain becomes its host key and the user name is trimmed; the password
  // is taken as it is. An entry with the same domain and user name (exactly) gets the new
  // password in place; otherwise a new entry goes first. False when the domain, user name or
  // password is empty; an error only when the password cannot be encrypted.
  Result<bool> add_or_update(const MasterKey& key, std::string_view domain_text, std::string_view username,
                             std::string_view password, const RandomSource& random = {});
  Result<bool> add_or_update_at(std::uint64_t now_ms, const MasterKey& key, std::string_view domain_text,
                                std::string_view username, std::string_view password,
                                const RandomSource& random = {});

  // The entries for a page's site, in store order: saved for its host or for a parent domain
  // of it (a login for a site fills its subdomains, not the reverse).
  std::vector<VaultEntry> matches_for_url(std::string_view url) const;

  // The password of the entry with this id; none when there is none or it does not decrypt.
  std::optional<std::string> decrypt_password(const MasterKey& key, std::string_view id) const;

  // Whether a login for this page with this user name (trimmed, ASCII case ignored) and exactly
  // this password is already stored, so that offering to save it again would be pointless.
  bool holds_login(const MasterKey& key, std::string_view url, std::string_view username,
                   std::string_view password) const;

  // Removes every entry with this id; whether one was removed.
  bool remove(std::string_view id);

  friend bool operator==(const VaultStore&, const VaultStore&) = default;
};

Result<void> read_json(const json::Value& value, VaultEntry& entry);
Result<void> read_json(const json::Value& value, VaultStore& store);
json::Value to_json(const VaultEntry& entry);
json::Value to_json(const VaultStore& store);

}  // namespace orbitnest::vault
