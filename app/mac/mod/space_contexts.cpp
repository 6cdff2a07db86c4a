/*
 * Gives isolated spaces their own request contexts and profile folders, and copies the spaces'
 * shield and user-agent overrides into the privacy settings by tab id. The storage key ties a
 * space to its data: it is the key in SPACE_CONTEXTS and, behind a fixed prefix, the folder's name
 * on disk. A context request replaces an unusable key, looks in the map, then creates the folder
 * and context; discarding drops the map entry, the folder and the key. Adoption of id-named
 * folders must run before the sweep of unreachable ones, which spares only folders whose key a
 * space holds.
 */
#include "app/mac/mod/space_contexts.h"

#include <atomic>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/diagnostics.h"
#include "app/mac/mod/ui_statics.h"
#include "app/process_entry.h"
#include "core/state/clock.h"
#include "core/vault/random.h"
#include "platform/base/text.h"
#include "platform/cef/request_context.h"

namespace orbitnest::mac {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderPrefix = "space_";

// Keys come back from the session file, which anybody may edit: only letters, digits and "_"
// name a folder, so a key can never point outside the profiles' root.
bool is_usable_storage_key(std::string_view key) {
  // Both forms made by `new_space_storage_key` fit, as does an adopted id such as "3". An empty
  // key fails, which is how a space without one gets its first key.
  if (key.empty() || key.size() > 64)
    return false;
  for (char c : key) {
    // Plain ranges do not depend on the locale. "." and "/" fail, so a key like "../x" is refused
    // at its first character.
    const bool usable =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!usable)
      return false;
  }
  return true;
}

}  // namespace

fs::path space_profiles_root() {
  return app::profile_folders().space_profiles;
}

fs::path space_profile_folder(std::string_view storage_key) {
  return space_profiles_root() / (std::string(kFolderPrefix) + std::string(storage_key));
}

std::string new_space_storage_key() {
  if (auto bytes = vault::random_bytes(16)) {
    std::string key;
    // Two digits for each byte: without the padding, bytes 01 23 and 12 03 would both read "123".
    for (std::uint8_t byte : *bytes)
      key += fmt::format("{:02x}", byte);
    return key;
  }
  // Without the system's generator: the clock and a count never give a key twice within a run,
  // and the clock moves on between runs.
  static std::atomic<std::uint64_t> count{0};
  // The leading "t" is no hexadecimal digit, so this form cannot equal a random key. Two calls in
  // the same millisecond still differ, ending for example in "_0" and "_1".
  return fmt::format("t{}_{}", state::now_unix_ms(), count.fetch_add(1));
}

std::shared_ptr<cef::RequestContext> request_context_for_space(state::Space& space) {
  // Changes the caller's space: the key is settled before the map and the folder are touched, so
  // both only see a usable one.
  if (!is_usable_storage_key(space.storage_key))
    space.storage_key = new_space_storage_key();
  if (auto it = SPACE_CONTEXTS.find(space.storage_key); it != SPACE_CONTEXTS.end())
    return it->second;

  const fs::path folder = space_profile_folder(space.storage_key);
  std::error_code ignored;
  // A failure here does not throw; whether the space gets a context is decided by the engine's
  // answer below.
  fs::create_directories(folder, ignored);
  // Persisting session cookies keeps logins that carry no expiry date across runs.
  auto context = cef::RequestContext::create_context(
      {.cache_path = folder.string(), .persist_session_cookies = true});
  if (!context)
    return nullptr;
  SPACE_CONTEXTS.insert_or_assign(space.storage_key, context);
  return context;
}

std::shared_ptr<cef::RequestContext> request_context_for_tab_space(BrowserUi& ui,
                                                                   std::uint64_t space_id) {
  // Tested first, so an isolated space in a private window gets no key and no profile folder from
  // this call.
  if (ui.is_private)
    return ui.private_request_context;
  state::Space* space = ui.store.space_mut(space_id);
  if (space != nullptr && space->isolated)
    return request_context_for_space(*space);
  return nullptr;
}

void discard_space_storage(state::Space& space) {
  if (space.storage_key.empty())
    return;
  // Drops only the map's share of the context; any other holder of the pointer keeps it alive.
  SPACE_CONTEXTS.erase(space.storage_key);
  // An unusable key must not reach `remove_all`: "x/../.." would resolve to the parent of the
  // profiles' root.
  if (!is_usable_storage_key(space.storage_key)) {
    space.storage_key.clear();
    return;
  }
  std::error_code error;
  fs::remove_all(space_profile_folder(space.storage_key), error);
  // A folder that does not exist is no error. After a real failure the key is still cleared, so
  // the leftover folder belongs to no space and a later sweep can take it.
  if (error) {
    debug_line(
        fmt::format("could not remove the profile of space {}: {}", space.id, error.message()));
  }
  space.storage_key.clear();
}

void adopt_id_named_space_profiles(state::BrowserStore& store) {
  for (state::Space& space : store.spaces) {
    if (!space.isolated || !space.storage_key.empty())
      continue;
    const std::string id = std::to_string(space.id);
    std::error_code ignored;
    // Space 3 takes the key "3" only if "space_3" exists. Otherwise its key stays empty and a
    // fresh one is made on first use.
    if (fs::is_directory(space_profile_folder(id), ignored))
      space.storage_key = id;
  }
}

void remove_unreachable_space_profiles() {
  // Full folder names, prefix included, to compare directly with the directory's entries.
  std::set<std::string, std::less<>> reachable;
  for (const auto& [id, handle] : WINDOWS) {
    auto ui = handle->try_take();
    if (!ui)
      return;  // a window we cannot read may hold any key: remove nothing
    for (const state::Space& space : (*ui)->store.spaces) {
      if (!space.storage_key.empty())
        reachable.insert(std::string(kFolderPrefix) + space.storage_key);
    }
  }
  std::error_code error;
  // With the root missing, the error overload yields an end iterator and the loop does not run.
  for (const auto& entry : fs::directory_iterator(space_profiles_root(), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kFolderPrefix) || reachable.contains(name))
      continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

namespace {

void write_tab_overrides(privacy::RuntimePrivacyConfig& config,
                         const state::Space& space,
                         std::uint64_t tab_id) {
  // Tests whether a choice is present, not its value: a forced "off" is stored as false, while no
  // choice erases the entry, so a tab does not keep what an earlier space set.
  if (space.shield_enabled)
    config.tab_shield_overrides.insert_or_assign(tab_id, *space.shield_enabled);
  else
    config.tab_shield_overrides.erase(tab_id);
  const std::string_view user_agent = text::trim(space.user_agent_override);
  if (user_agent.empty())
    config.tab_user_agents.erase(tab_id);
  else
    config.tab_user_agents.insert_or_assign(tab_id, std::string(user_agent));
}

}  // namespace

void write_space_overrides(privacy::RuntimePrivacyConfig& config,
                           std::span<const state::Space> spaces) {
  // Touches only the tabs listed in these spaces; entries under other ids stay as they are.
  for (const state::Space& space : spaces) {
    for (std::uint64_t tab_id : space.tab_ids)
      write_tab_overrides(config, space, tab_id);
  }
}

void sync_space_privacy_for_store(std::span<const state::Space> spaces) {
  shared_privacy_cfg()->with_write(
      [&](privacy::RuntimePrivacyConfig& config) { write_space_overrides(config, spaces); });
}

void apply_space_privacy_to_tab(const state::Space& space, std::uint64_t tab_id) {
  shared_privacy_cfg()->with_write(
      [&](privacy::RuntimePrivacyConfig& config) { write_tab_overrides(config, space, tab_id); });
}

}  // namespace orbitnest::mac
