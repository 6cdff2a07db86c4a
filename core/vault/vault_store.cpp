/*
 * Keeps saved logins as a list whose domains and user names are readable and whose passwords are
 * encrypted, and stores it as JSON. Lookups narrow the list by the readable fields first and
 * decrypt only the candidates left. Adding and removing change the list in memory alone, so the
 * caller must save afterwards. The master key is not part of the store: callers get it from
 * load_key() and pass it to each operation that needs it.
 */
#include "core/vault/vault_store.h"

#include <algorithm>

#include "core/persistence/entry_ids.h"
#include "core/persistence/json_store.h"
#include "core/privacy/url_rules.h"
#include "core/state/clock.h"
#include "core/vault/cipher.h"
#include "core/vault/master_key.h"
#include "platform/base/text.h"

namespace orbitnest::vault {

VaultStore VaultStore::load() {
  // When loading yields no value, the caller gets an empty store and no error.
  return persistence::load_json_named<VaultStore>(kFileName).value_or(VaultStore{});
}

VaultStore VaultStore::load_from(const std::filesystem::path& path) {
  return persistence::load_json_from<VaultStore>(path).value_or(VaultStore{});
}

Result<void> VaultStore::save() const { return persistence::save_json_named(kFileName, *this); }

Result<void> VaultStore::save_to(const std::filesystem::path& path) const {
  return persistence::save_json_atomic(path, *this);
}

Result<MasterKey> VaultStore::load_key(const RandomSource& random) {
  const auto path = persistence::data_file_path(kKeyFileName);
  if (!path) return Error(std::string(persistence::kNoDataFolderMessage));
  // A new key in place of a damaged one would leave every saved login undecryptable for good.
  const auto vault_holds_no_logins = [] { return load().entries.empty(); };
  // The callback runs only once the key file has proved damaged, so a normal start does not read
  // the vault here. It looks at the vault file, not at a store the caller holds in memory.
  return load_or_create_master_key(*path, random, vault_holds_no_logins);
}

Result<bool> VaultStore::add_or_update(const MasterKey& key, std::string_view domain_text,
                                       std::string_view username, std::string_view password,
                                       const RandomSource& random) {
  // Reads the clock once; the same time then serves both the new entry's id and its updated_ms.
  return add_or_update_at(state::now_unix_ms(), key, domain_text, username, password, random);
}

Result<bool> VaultStore::add_or_update_at(std::uint64_t now_ms, const MasterKey& key,
                                          std::string_view domain_text, std::string_view username,
                                          std::string_view password, const RandomSource& random) {
  const std::string domain = privacy::normalize_domain_host(domain_text);
  const std::string user(text::trim(username));
  // False means there was nothing to store, as opposed to an error. The password is not trimmed,
  // because spaces may belong to it.
  if (domain.empty() || user.empty() || password.empty()) return false;
  // Encrypting before the list is touched leaves the entries as they were if it fails.
  std::string encrypted = OB_TRY(encrypt_secret(key, password, random));

  for (auto& entry : entries) {
    // The user name must match exactly, so "Bob" and "bob" become two entries, although
    // holds_login treats them as the same user. An update keeps the entry's id and its place in
    // the list.
    if (entry.domain == domain && entry.username == user) {
      entry.password_enc = std::move(encrypted);
      entry.updated_ms = now_ms;
      return true;
    }
  }
  VaultEntry entry{
      .id = persistence::unused_entry_id("pw_", now_ms, entries),
      .domain = domain,
      .username = user,
      .password_enc = std::move(encrypted),
      .updated_ms = now_ms,
  };
  // New entries go to the front, and matches_for_url keeps the list's order, so a later addition
  // is found before an earlier one.
  entries.insert(entries.begin(), std::move(entry));
  return true;
}

std::vector<VaultEntry> VaultStore::matches_for_url(std::string_view url) const {
  const std::string host = privacy::normalize_domain_host(url);
  std::vector<VaultEntry> found;
  if (host.empty()) return found;
  for (const auto& entry : entries) {
    const bool same = entry.domain == host;
    // An entry also covers subdomains of its domain, but not the reverse. For "example.com", host
    // "login.example.com" has a dot at 17 - 11 - 1 = 5 and matches, while "badexample.com" has a
    // "d" at 14 - 11 - 1 = 2 and does not. The size test must come first, or the index could wrap
    // below zero.
    const bool parent = host.size() > entry.domain.size() && host.ends_with(entry.domain) &&
                        host[host.size() - entry.domain.size() - 1] == '.';
    if (same || parent) found.push_back(entry);
  }
  return found;
}

std::optional<std::string> VaultStore::decrypt_password(const MasterKey& key, std::string_view id) const {
  // The first entry with the id decides; an unknown id gives no value.
  for (const auto& entry : entries)
    if (entry.id == id) return decrypt_secret(key, entry.password_enc);
  return std::nullopt;
}

bool VaultStore::holds_login(const MasterKey& key, std::string_view url, std::string_view username,
                             std::string_view password) const {
  const std::string_view user = text::trim(username);
  for (const auto& entry : matches_for_url(url)) {
    if (!text::equals_ignore_ascii_case(entry.username, user)) continue;
    // A different password does not end the search, since entries for the host and for its parent
    // domain can share a user name.
    if (decrypt_secret(key, entry.password_enc) == password) return true;
  }
  return false;
}

bool VaultStore::remove(std::string_view id) {
  // Erases whatever carries the id; false tells the caller that the list did not change.
  return std::erase_if(entries, [id](const VaultEntry& e) { return e.id == id; }) > 0;
}

Result<void> read_json(const json::Value& value, VaultEntry& entry) {
  json::ObjectReader reader(value);
  // An entry lacking one of these fields is an error, not a partly filled login.
  reader.required("id", entry.id)
      .required("domain", entry.domain)
      .required("username", entry.username)
      .required("password_enc", entry.password_enc)
      .required("updated_ms", entry.updated_ms);
  return reader.result();
}

Result<void> read_json(const json::Value& value, VaultStore& store) {
  json::ObjectReader reader(value);
  // Optional, so an object without the list still reads as a store.
  reader.optional("entries", store.entries);
  return reader.result();
}

json::Value to_json(const VaultEntry& entry) {
  json::Value value = json::Value::object();
  // These keys must stay the same as those read_json asks for, or saved entries could not be read
  // back.
  value["id"] = entry.id;
  value["domain"] = entry.domain;
  value["username"] = entry.username;
  value["password_enc"] = entry.password_enc;
  value["updated_ms"] = entry.updated_ms;
  return value;
}

json::Value to_json(const VaultStore& store) {
  json::Value entries = json::Value::array();
  for (const auto& entry : store.entries) entries.push_back(to_json(entry));
  json::Value value = json::Value::object();
  value["entries"] = std::move(entries);
  return value;
}

}  // namespace orbitnest::vault
