/*
 * Converts the settings record and its nested types to JSON values and back. Writing composes
 * small overloads: the record's writer calls those for its enumerations, safeguards and search
 * engines, and the privacy module's for permissions. Reading mirrors this through an object reader
 * whose single result is checked once, after all members have been asked for. Each reader fills a
 * fresh local value and assigns the output only on success, so a failed read leaves the caller's
 * object as it was. The key texts appear in both directions and must stay identical, or a saved
 * setting would come back as its default.
 */
#include "core/config/app_config_json.h"

#include "core/privacy/permissions_json.h"
#include "platform/json/json.h"

namespace orbitnest::config {
namespace {

// Shared by the five enumeration readers below, which differ only in the lookup function and the
// words for the error text. The lookup must give none for text it doesn't know; that becomes an
// error here rather than a fallback to some default variant.
template <typename Enum>
Result<void> read_enum(const json::Value& value, Enum& out, std::optional<Enum> (*from_text)(std::string_view),
                       const char* what) {
  // The type is checked first because the string reference taken below is only valid for a string
  // value. A number such as 4 is refused here, even if it would be a valid variant index.
  if (!value.is_string())
    return Error("invalid type: " + json::describe_type(value) + ", expected " + what);
  // Borrowed from the JSON value without a copy, so it is used only while that value is alive.
  const auto& text = value.get_ref<const std::string&>();
  auto parsed = from_text(text);
  if (!parsed) return Error("unknown variant \"" + text + "\", expected " + what);
  out = *parsed;
  return {};
}

}  // namespace

// The stored text differs from the provider's map key: OpenAi is written as "open_ai" here, while
// its entries in the models, API key and base URL maps use "openai".
json::Value to_json(ProviderKind kind) { return std::string(json_text(kind)); }
json::Value to_json(SearchEngine engine) { return std::string(json_text(engine)); }
json::Value to_json(ThemeMode mode) { return std::string(json_text(mode)); }
json::Value to_json(SidebarPosition position) { return std::string(json_text(position)); }
json::Value to_json(StartupBehavior behavior) { return std::string(json_text(behavior)); }

Result<void> read_json(const json::Value& value, ProviderKind& out) {
  return read_enum(value, out, &provider_kind_from_json_text, "a provider kind");
}
Result<void> read_json(const json::Value& value, SearchEngine& out) {
  return read_enum(value, out, &search_engine_from_json_text, "a search engine");
}
Result<void> read_json(const json::Value& value, ThemeMode& out) {
  return read_enum(value, out, &theme_mode_from_json_text, "a theme mode");
}
Result<void> read_json(const json::Value& value, SidebarPosition& out) {
  return read_enum(value, out, &sidebar_position_from_json_text, "a sidebar position");
}
Result<void> read_json(const json::Value& value, StartupBehavior& out) {
  return read_enum(value, out, &startup_behavior_from_json_text, "a start-up behaviour");
}

json::Value to_json(const SafeguardPolicy& policy) {
  return json::Value{{"confirm_payments", policy.confirm_payments},
                     {"confirm_deletions", policy.confirm_deletions},
                     {"confirm_messages", policy.confirm_messages},
                     {"confirm_ambiguous_clicks", policy.confirm_ambiguous_clicks}};
}

Result<void> read_json(const json::Value& value, SafeguardPolicy& out) {
  // Starts with every switch on, so a member missing from the file leaves its confirmation
  // required, whatever the output held before.
  SafeguardPolicy policy;
  json::ObjectReader reader(value);
  reader.optional("confirm_payments", policy.confirm_payments)
      .optional("confirm_deletions", policy.confirm_deletions)
      .optional("confirm_messages", policy.confirm_messages)
      .optional("confirm_ambiguous_clicks", policy.confirm_ambiguous_clicks);
  OB_TRY(reader.result());
  out = policy;
  return {};
}

json::Value to_json(const CustomSearchEngine& engine) {
  return json::Value{{"keyword", engine.keyword}, {"name", engine.name}, {"url_template", engine.url_template}};
}

Result<void> read_json(const json::Value& value, CustomSearchEngine& out) {
  // There is no sensible default for an engine's texts, so the members are required, unlike those
  // of the safeguards. One incomplete engine is an error, which in turn fails the reading of the
  // whole record.
  CustomSearchEngine engine;
  json::ObjectReader reader(value);
  reader.required("keyword", engine.keyword)
      .required("name", engine.name)
      .required("url_template", engine.url_template);
  OB_TRY(reader.result());
  out = std::move(engine);
  return {};
}

// Builds the nested lists and maps first, then assigns the keys in the order of the record's
// fields. A new field needs a line here and one in the reader below; with only one of them the
// setting would not survive a save and load.
json::Value to_json(const AppConfig& config) {
  // Created as an array explicitly, so that a record without engines is written as an empty list
  // and not as null, which the reader would refuse. The two permission objects below are created
  // as objects for the same reason.
  json::Value engines = json::Value::array();
  for (const auto& engine : config.custom_search_engines) engines.push_back(to_json(engine));
  json::Value default_permissions = json::Value::object();
  for (const auto& [key, policy] : config.default_permissions)
    default_permissions[key] = privacy::to_json(policy);
  // Keyed by host, with each rule converted by the privacy module, so the shape of a rule is
  // decided there and not here.
  json::Value site_permissions = json::Value::object();
  for (const auto& [host, rule] : config.site_permissions) site_permissions[host] = privacy::to_json(rule);

  json::Value object = json::Value::object();
  object["active_provider"] = to_json(config.active_provider);
  // These maps of plain strings convert directly and need no loop, unlike the permission maps,
  // whose values need their own conversion.
  object["models"] = config.models;
  object["api_keys"] = config.api_keys;
  object["base_urls"] = config.base_urls;
  object["safeguards"] = to_json(config.safeguards);
  object["theme_mode"] = to_json(config.theme_mode);
  object["ai_enabled"] = config.ai_enabled;
  object["vision_enabled"] = config.vision_enabled;
  object["adblock_whitelist"] = config.adblock_whitelist;
  object["search_engine"] = to_json(config.search_engine);
  // Moved, since the local list is not used again; the same goes for the two permission objects
  // further down.
  object["custom_search_engines"] = std::move(engines);
  object["omnibar_suggest_bookmarks"] = config.omnibar_suggest_bookmarks;
  object["omnibar_suggest_history"] = config.omnibar_suggest_history;
  object["omnibar_suggest_tabs"] = config.omnibar_suggest_tabs;
  object["startup_behavior"] = to_json(config.startup_behavior);
  object["homepage_url"] = config.homepage_url;
  object["download_dir"] = config.download_dir;
  object["ask_download_location"] = config.ask_download_location;
  object["default_zoom_percent"] = config.default_zoom_percent;
  object["domain_zoom"] = config.domain_zoom;
  object["sidebar_width_px"] = config.sidebar_width_px;
  object["sidebar_position"] = to_json(config.sidebar_position);
  object["show_full_url"] = config.show_full_url;
  object["reader_font_size"] = config.reader_font_size;
  object["tab_sleep_minutes"] = config.tab_sleep_minutes;
  object["auto_archive_hours"] = config.auto_archive_hours;
  object["strip_tracking_params"] = config.strip_tracking_params;
  object["https_only_mode"] = config.https_only_mode;
  object["send_gpc"] = config.send_gpc;
  object["send_dnt"] = config.send_dnt;
  object["user_agent_override"] = config.user_agent_override;
  object["proxy_server"] = config.proxy_server;
  object["default_permissions"] = std::move(default_permissions);
  object["site_permissions"] = std::move(site_permissions);
  object["agent_max_steps"] = config.agent_max_steps;
  object["agent_system_prompt"] = config.agent_system_prompt;
  object["sync_folder_path"] = config.sync_folder_path;
  object["auto_sync_enabled"] = config.auto_sync_enabled;
  object["auto_check_updates"] = config.auto_check_updates;
  object["update_feed_url"] = config.update_feed_url;
  return object;
}

// Reads a whole record or nothing. Starting from a default record means that a missing key gives
// the built-in default and not the value the output had: if the output was set to the light theme
// and the key "theme_mode" is absent, the result is dark.
Result<void> read_json(const json::Value& value, AppConfig& out) {
  AppConfig config;
  json::ObjectReader reader(value);
  // Each key is paired with the field of the same name, whose type selects the conversion. Numbers
  // are taken without a range check here; the zoom values, for instance, are clamped when they are
  // used.
  reader.optional("active_provider", config.active_provider)
      .optional("models", config.models)
      .optional("api_keys", config.api_keys)
      .optional("base_urls", config.base_urls)
      .optional("safeguards", config.safeguards)
      .optional("theme_mode", config.theme_mode)
      .optional("ai_enabled", config.ai_enabled)
      .optional("vision_enabled", config.vision_enabled)
      .optional("adblock_whitelist", config.adblock_whitelist)
      .optional("search_engine", config.search_engine)
      .optional("custom_search_engines", config.custom_search_engines)
      .optional("omnibar_suggest_bookmarks", config.omnibar_suggest_bookmarks)
      .optional("omnibar_suggest_history", config.omnibar_suggest_history)
      .optional("omnibar_suggest_tabs", config.omnibar_suggest_tabs)
      .optional("startup_behavior", config.startup_behavior)
      .optional("homepage_url", config.homepage_url)
      .optional("download_dir", config.download_dir)
      .optional("ask_download_location", config.ask_download_location)
      .optional("default_zoom_percent", config.default_zoom_percent)
      .optional("domain_zoom", config.domain_zoom)
      .optional("sidebar_width_px", config.sidebar_width_px)
      .optional("sidebar_position", config.sidebar_position)
      .optional("show_full_url", config.show_full_url)
      .optional("reader_font_size", config.reader_font_size)
      .optional("tab_sleep_minutes", config.tab_sleep_minutes)
      .optional("auto_archive_hours", config.auto_archive_hours)
      .optional("strip_tracking_params", config.strip_tracking_params)
      .optional("https_only_mode", config.https_only_mode)
      .optional("send_gpc", config.send_gpc)
      .optional("send_dnt", config.send_dnt)
      .optional("user_agent_override", config.user_agent_override)
      .optional("proxy_server", config.proxy_server)
      .optional("default_permissions", config.default_permissions)
      .optional("site_permissions", config.site_permissions)
      .optional("agent_max_steps", config.agent_max_steps)
      .optional("agent_system_prompt", config.agent_system_prompt)
      .optional("sync_folder_path", config.sync_folder_path)
      .optional("auto_sync_enabled", config.auto_sync_enabled)
      .optional("auto_check_updates", config.auto_check_updates)
      .optional("update_feed_url", config.update_feed_url);
  // Must come before the clean-up and the final move: an error in any member leaves here, with the
  // output still unchanged.
  OB_TRY(reader.result());
  // A rule that sets nothing says nothing; the settings never hold one.
  std::erase_if(config.site_permissions, [](const auto& entry) { return entry.second.is_empty(); });
  // The last step that can touch the output, reached only with a complete and tidied record.
  out = std::move(config);
  return {};
}

}  // namespace orbitnest::config
