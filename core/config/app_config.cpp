/*
 * Loads and saves the browser's settings and answers questions about them, filling gaps with
 * defaults. Values kept per provider live in maps under the provider's map_key; the setters drop
 * blank entries and the getters treat a blank entry as missing, so hand-edited files behave the
 * same. Setters change only the object in memory, and save has to be called to keep the change.
 */
#include "core/config/app_config.h"

#include <algorithm>
#include <cstdlib>

#include "core/config/app_config_json.h"
#include "core/persistence/json_store.h"
#include "core/privacy/runtime_privacy_config.h"
#include "platform/base/text.h"
#include "platform/user_dirs/user_dirs.h"

namespace orbitnest::config {
namespace {

namespace fs = std::filesystem;

// A blank value removes the entry; anything else is stored trimmed.
void set_or_remove(std::map<std::string, std::string>& map, std::string_view key, std::string_view value) {
  // Trimming comes before the test, so a value of spaces alone also removes the entry.
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) {
    map.erase(std::string(key));
  } else {
    map[std::string(key)] = std::string(trimmed);
  }
}

// The entry trimmed, or none when it is missing or blank.
std::optional<std::string> trimmed_entry(const std::map<std::string, std::string>& map, std::string_view key) {
  // Looked up with find, so a missing entry is not created in the map.
  auto found = map.find(std::string(key));
  if (found == map.end()) return std::nullopt;
  const std::string_view trimmed = text::trim(found->second);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::string default_homepage_url() { return "https://www.google.com"; }

std::vector<CustomSearchEngine> default_custom_search_engines() {
  return {
      {"@yt", "YouTube", "https://www.youtube.com/results?search_query={query}"},
      {"@gh", "GitHub", "https://github.com/search?q={query}"},
      {"@w", "Wikipedia", "https://en.wikipedia.org/wiki/Special:Search?search={query}"},
  };
}

// Prefers iCloud Drive, then the documents folder, and gives none when neither is known. It only
// names the folder and does not create it.
std::optional<fs::path> default_icloud_sync_dir() {
  if (auto home = user_dirs::home_dir()) {
    const fs::path icloud = *home / "Library" / "Mobile Documents" / "com~apple~CloudDocs";
    std::error_code error;
    // The overload with an error code does not throw; a folder that cannot be examined counts as
    // absent and the documents folder is tried.
    if (fs::exists(icloud, error)) return icloud / "orbitnest_sync";
  }
  if (auto documents = user_dirs::documents_dir()) return *documents / "orbitnest_sync";
  return std::nullopt;
}

std::optional<fs::path> AppConfig::config_path() { return persistence::data_file_path("config.json"); }

AppConfig AppConfig::load() {
  auto path = config_path();
  // Loading always gives a usable configuration: without a data folder, or when nothing can be
  // read from the file, the defaults stand in. The caller is not told which case it was.
  if (!path) return AppConfig{};
  return load_from(*path);
}

AppConfig AppConfig::load_from(const fs::path& path) {
  return persistence::load_json_from<AppConfig>(path).value_or(AppConfig{});
}

Result<void> AppConfig::save() const {
  auto path = config_path();
  // Unlike loading, saving reports a missing data folder, since the settings would otherwise be
  // lost unnoticed.
  if (!path) return Error(std::string(persistence::kNoDataFolderMessage));
  return save_to(*path);
}

Result<void> AppConfig::save_to(const fs::path& path) const {
  return persistence::save_json_atomic(path, *this);
}

void AppConfig::set_api_key(ProviderKind provider, std::string_view key) {
  set_or_remove(api_keys, provider_info(provider).map_key, key);
}

std::optional<std::string> AppConfig::stored_api_key(ProviderKind provider) const {
  return trimmed_entry(api_keys, provider_info(provider).map_key);
}

// A stored key wins over the environment variable. The variable's value is not written to the
// configuration, so saving does not put it in the file.
std::optional<std::string> AppConfig::effective_api_key(ProviderKind provider) const {
  if (auto stored = stored_api_key(provider)) return stored;
  const auto& info = provider_info(provider);
  if (info.api_key_env_var.empty()) return std::nullopt;
  // The name is copied into a string because getenv needs a terminating zero, which a view does
  // not promise.
  const char* value = std::getenv(std::string(info.api_key_env_var).c_str());
  // Environment values are raw bytes, so text that is not valid UTF-8 is treated as no key.
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void AppConfig::set_model_for(ProviderKind provider, std::string_view model) {
  set_or_remove(models, provider_info(provider).map_key, model);
}

// Never fails: a missing or blank entry gives the provider's default model, so clearing the model
// with set_model_for returns to that default.
std::string AppConfig::model_for(ProviderKind provider) const {
  const auto& info = provider_info(provider);
  return trimmed_entry(models, info.map_key).value_or(std::string(info.default_model));
}

std::string AppConfig::active_model() const { return model_for(active_provider); }

std::string AppConfig::active_base_url() const {
  const auto& info = provider_info(active_provider);
  return trimmed_entry(base_urls, info.map_key).value_or(std::string(info.default_endpoint));
}

void AppConfig::set_default_permission(privacy::PermissionKind kind, privacy::PermissionPolicy policy) {
  const std::string key(privacy::settings_key(kind));
  // Ask is the default and is stored as the absence of an entry, so choosing it erases the key
  // instead of writing it.
  if (policy == privacy::PermissionPolicy::Ask) {
    default_permissions.erase(key);
  } else {
    default_permissions[key] = policy;
  }
}

fs::path AppConfig::effective_download_dir() const {
  const std::string_view trimmed = text::trim(download_dir);
  if (trimmed.empty()) {
    // With no folder configured, the system's downloads folder is tried first, then "Downloads"
    // under the home folder, then under /tmp, so there is always a path.
    if (auto downloads = user_dirs::downloads_dir()) return *downloads;
    if (auto home = user_dirs::home_dir()) return *home / "Downloads";
    return fs::path("/tmp") / "Downloads";
  }
  // Only a leading "~/" is expanded: with the home folder /home/u, "~/Media" becomes
  // /home/u/Media. If no home folder is known, the text is used as it stands.
  if (trimmed.starts_with("~/")) {
    if (auto home = user_dirs::home_dir()) return *home / trimmed.substr(2);
  }
  return fs::path(trimmed);
}

bool AppConfig::add_custom_search_engine(std::string_view keyword, std::string_view name,
                                         std::string_view url_template) {
  // The keyword may be typed with or without "@": " @@YT ", "yt" and "@yt" all end up as "@yt".
  std::string_view cleaned = text::trim(keyword);
  while (cleaned.starts_with('@')) cleaned.remove_prefix(1);
  const std::string lowered = text::to_ascii_lower(cleaned);
  const std::string_view trimmed_name = text::trim(name);
  const std::string_view trimmed_template = text::trim(url_template);
  // Checked before anything is changed, so a refused call leaves the list as it was. A keyword of
  // "@" signs alone counts as empty.
  if (lowered.empty() || trimmed_name.empty() || trimmed_template.empty()) return false;

  const std::string stored_keyword = "@" + lowered;
  for (auto& engine : custom_search_engines) {
    // A known keyword is updated in place, keeping its position and spelling, so adding twice
    // makes no second entry. Ignoring case also finds entries kept with capitals.
    if (text::equals_ignore_ascii_case(engine.keyword, stored_keyword)) {
      engine.name = trimmed_name;
      engine.url_template = trimmed_template;
      return true;
    }
  }
  custom_search_engines.push_back({stored_keyword, std::string(trimmed_name), std::string(trimmed_template)});
  return true;
}

bool AppConfig::remove_custom_search_engine(std::string_view keyword) {
  const std::string_view trimmed = text::trim(keyword);
  // Compared with the stored form, "@" included and case ignored. Every matching entry goes, and
  // the result tells whether there was one.
  return std::erase_if(custom_search_engines, [&](const CustomSearchEngine& engine) {
           return text::equals_ignore_ascii_case(engine.keyword, trimmed);
         }) > 0;
}

privacy::RuntimePrivacyConfig AppConfig::to_runtime_privacy() const {
  privacy::RuntimePrivacyConfig runtime;
  // A blank override becomes an empty string. The result is a separate copy, so later changes to
  // the settings need a new call.
  runtime.user_agent_override = std::string(text::trim(user_agent_override));
  runtime.strip_tracking_params = strip_tracking_params;
  runtime.https_only_mode = https_only_mode;
  runtime.send_gpc = send_gpc;
  runtime.send_dnt = send_dnt;
  return runtime;
}

}  // namespace orbitnest::config
