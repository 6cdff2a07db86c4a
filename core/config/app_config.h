#pragma once

// The user's settings record, kept in config.json of the data folder. Each window holds its
// own copy; a change edits one copy, saves it and is copied into the other windows.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/enums.h"
#include "core/privacy/permissions.h"
#include "platform/base/result.h"

namespace orbitnest::privacy {
struct RuntimePrivacyConfig;
}

namespace orbitnest::config {

// Which kinds of agent step wait for the user's approval.
struct SafeguardPolicy {
  bool confirm_payments = true;
  bool confirm_deletions = true;
  bool confirm_messages = true;
  bool confirm_ambiguous_clicks = true;

  friend bool operator==(const SafeguardPolicy&, const SafeguardPolicy&) = default;
};

// A keyword search engine of the omnibar: "@w rust" searches `url_template` for "rust".
struct CustomSearchEngine {
  // Stored with a leading "@" and in lower case by AppConfig::add_custom_search_engine.
  std::string keyword;
  std::string name;
  // "{query}" (else "%s") marks where the query goes; without either it is appended.
  std::string url_template;

  // The search address for `query` (trimmed and form-encoded).
  std::string resolve(std::string_view query) const;

  friend bool operator==(const CustomSearchEngine&, const CustomSearchEngine&) = default;
};

std::string default_homepage_url();
std::vector<CustomSearchEngine> default_custom_search_engines();

// The sync folder offered when none is chosen: the iCloud Drive folder joined with
// "orbitnest_sync" when iCloud Drive exists, else Documents joined with it. Creates nothing.
std::optional<std::filesystem::path> default_icloud_sync_dir();

// The fields are the keys of config.json, in the order they are written.
struct AppConfig {
  ProviderKind active_provider = ProviderKind::Ollama;
  // Keyed by the provider's map key ("openai", ...), not by its stored kind text.
  std::map<std::string, std::string> models;
  std::map<std::string, std::string> api_keys;
  std::map<std::string, std::string> base_urls;
  SafeguardPolicy safeguards;
  ThemeMode theme_mode = ThemeMode::Dark;
  bool ai_enabled = true;
  bool vision_enabled = true;
  std::vector<std::string> adblock_whitelist;
  SearchEngine search_engine = SearchEngine::Google;
  std::vector<CustomSearchEngine> custom_search_engines = default_custom_search_engines();
  bool omnibar_suggest_bookmarks = true;
  bool omnibar_suggest_history = true;
  bool omnibar_suggest_tabs = true;
  StartupBehavior startup_behavior = StartupBehavior::RestoreSession;
  std::string homepage_url = default_homepage_url();
  std::string download_dir;
  bool ask_download_location = false;
  std::uint16_t default_zoom_percent = 100;
  // Keyed by normalised host.
  std::map<std::string, std::uint16_t> domain_zoom;
  std::uint16_t sidebar_width_px = 240;
  SidebarPosition sidebar_position = SidebarPosition::Top;
  bool show_full_url = true;
  std::uint16_t reader_font_size = 17;
  std::uint16_t tab_sleep_minutes = 0;
  std::uint32_t auto_archive_hours = 0;
  bool strip_tracking_params = true;
  bool https_only_mode = false;
  bool send_gpc = true;
  bool send_dnt = false;
  std::string user_agent_override;
  std::string proxy_server;
  // Keyed by the permission kind's settings key ("camera", ...); a kind without entry asks.
  std::map<std::string, privacy::PermissionPolicy> default_permissions;
  // Keyed by normalised host; a rule with no kind set is never kept.
  std::map<std::string, privacy::SitePermissionRule> site_permissions;
  std::uint16_t agent_max_steps = 12;
  std::string agent_system_prompt;
  std::string sync_folder_path;
  bool auto_sync_enabled = false;
  bool auto_check_updates = true;
  std::string update_feed_url;

  // config.json in the data folder; none without a home folder.
  static std::optional<std::filesystem::path> config_path();
  // Never fails: a missing or unusable file (any bad value) gives all defaults.
  static AppConfig load();
  static AppConfig load_from(const std::filesystem::path& path);
  // The file holds API keys: it is replaced in one step and readable by its owner only.
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;

  // Language-model providers. Setters trim; a blank value removes the entry.
  void set_api_key(ProviderKind provider, std::string_view key);
  std::optional<std::string> stored_api_key(ProviderKind provider) const;
  // The stored key, else (remote providers only) the provider's environment variable.
  std::optional<std::string> effective_api_key(ProviderKind provider) const;
  void set_model_for(ProviderKind provider, std::string_view model);
  std::string model_for(ProviderKind provider) const;
  std::string active_model() const;
  std::string active_base_url() const;

  // Per-site zoom, clamped to 50..300 percent.
  std::uint16_t zoom_for_url(std::string_view address) const;
  void set_domain_zoom(std::string_view address, std::uint16_t percent);

  // Site permissions: the site's rule, else the kind's default, else ask.
  privacy::PermissionPolicy effective_permission(std::string_view address,
                                                 privacy::PermissionKind kind) const;
  // None unsets the kind for the site.
  void set_site_permission(std::string_view address, privacy::PermissionKind kind,
                           std::optional<privacy::PermissionPolicy> policy);
  void set_default_permission(privacy::PermissionKind kind, privacy::PermissionPolicy policy);

  // The download folder: `download_dir` trimmed with "~/" expanded, else Downloads.
  std::filesystem::path effective_download_dir() const;

  // False when the keyword, name or template is blank; an existing keyword is updated.
  bool add_custom_search_engine(std::string_view keyword, std::string_view name,
                                std::string_view url_template);
  // True when at least one engine had this keyword ("@" included, letter case ignored).
  bool remove_custom_search_engine(std::string_view keyword);

  // The privacy switches as the request path reads them, with empty per-tab maps.
  privacy::RuntimePrivacyConfig to_runtime_privacy() const;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

}  // namespace orbitnest::config
