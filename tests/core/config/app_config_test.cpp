/*
 * Checks that AppConfig can be written to its JSON file and read back, and that its lookups turn
 * raw stored text into usable values. The file tests put text into config.json in a temporary
 * folder, load it, compare the result with AppConfig{} or single fields, and in some cases save it
 * and read it again. The later tests work on an AppConfig in memory, filled through its setters or
 * by writing to its maps directly. Where a result depends on the home folder, a ScopedHomeOverride
 * must be in place before the call. The last tests pin the enum texts, their indices and the user
 * agent presets.
 */
#include "core/config/app_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "core/config/app_config_json.h"
#include "core/config/user_agent_preset.h"
#include "core/privacy/runtime_privacy_config.h"
#include "platform/json/json.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::config {
namespace {

namespace fs = std::filesystem;
using orbitnest::testing::read_file;
using orbitnest::testing::TempDir;
using orbitnest::testing::write_file;

// Every call works in its own TempDir, so a file left behind by one load cannot influence the
// next. The config comes back by value and does not depend on the folder after the return.
AppConfig load_text(std::string_view text) {
  TempDir dir;
  write_file(dir / "config.json", text);
  return AppConfig::load_from(dir / "config.json");
}

// The whole file written for the defaults: every key in order, with its default.
constexpr const char* kDefaultFile = R"({
  "active_provider": "ollama",
  "models": {},
  "api_keys": {},
  "base_urls": {},
  "safeguards": {
    "confirm_payments": true,
    "confirm_deletions": true,
    "confirm_messages": true,
    "confirm_ambiguous_clicks": true
  },
  "theme_mode": "dark",
  "ai_enabled": true,
  "vision_enabled": true,
  "adblock_whitelist": [],
  "search_engine": "google",
  "custom_search_engines": [
    {
      "keyword": "@yt",
      "name": "YouTube",
      "url_template": "https://www.youtube.com/results?search_query={query}"
    },
    {
      "keyword": "@gh",
      "name": "GitHub",
      "url_template": "https://github.com/search?q={query}"
    },
    {
      "keyword": "@w",
      "name": "Wikipedia",
      "url_template": "https://en.wikipedia.org/wiki/Special:Search?search={query}"
    }
  ],
  "omnibar_suggest_bookmarks": true,
  "omnibar_suggest_history": true,
  "omnibar_suggest_tabs": true,
  "startup_behavior": "restore_session",
  "homepage_url": "https://www.google.com",
  "download_dir": "",
  "ask_download_location": false,
  "default_zoom_percent": 100,
  "domain_zoom": {},
  "sidebar_width_px": 240,
  "sidebar_position": "top",
  "show_full_url": true,
  "reader_font_size": 17,
  "tab_sleep_minutes": 0,
  "auto_archive_hours": 0,
  "strip_tracking_params": true,
  "https_only_mode": false,
  "send_gpc": true,
  "send_dnt": false,
  "user_agent_override": "",
  "proxy_server": "",
  "default_permissions": {},
  "site_permissions": {},
  "agent_max_steps": 12,
  "agent_system_prompt": "",
  "sync_folder_path": "",
  "auto_sync_enabled": false,
  "auto_check_updates": true,
  "update_feed_url": ""
})";

// The written text is compared character by character, so adding a key, moving one or changing a
// default or the indentation means changing kDefaultFile too, and for a new key also the count of
// 40.
TEST(AppConfigFileTest, DefaultsAreWrittenAsFortyKeysInOrderWithMode0600) {
  TempDir dir;
  // Neither "nested" nor "orbitnest" exists at this point, so save_to has to create the missing
  // parent folders itself.
  const auto path = dir / "nested" / "orbitnest" / "config.json";
  ASSERT_TRUE(AppConfig{}.save_to(path));
  EXPECT_EQ(read_file(path), kDefaultFile);
  // Counts top-level keys only: the four switches inside "safeguards" and the fields of the search
  // engines are not part of the 40.
  EXPECT_EQ(json::parse_strict(read_file(path))->size(), 40u);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the nine permission bits. Mode 0600
  // keeps other users out, which matters because the API keys stand in this file as plain text.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir / "nested" / "orbitnest" / "config.json.tmp"));
}

// load_from returns a plain AppConfig and no error, so a caller cannot tell a missing file from
// one that holds the defaults.
TEST(AppConfigFileTest, EmptyObjectAndMissingFileGiveTheDefaults) {
  EXPECT_EQ(load_text("{}"), AppConfig{});
  // A missing key brings the three built-in engines. That differs from a list that is present but
  // empty, which the next test shows stays empty.
  EXPECT_EQ(load_text("{}").custom_search_engines.size(), 3u);
  TempDir dir;
  EXPECT_EQ(AppConfig::load_from(dir / "absent.json"), AppConfig{});
}

TEST(AppConfigFileTest, KeysThatArePresentOverrideOnlyThemselves) {
  // The expected value is a default config with one field changed, so the comparison also catches
  // a key that alters some other field.
  const auto config = load_text(R"({"theme_mode": "light"})");
  AppConfig expected;
  expected.theme_mode = ThemeMode::Light;
  EXPECT_EQ(config, expected);

  // An empty list in the file is a value of its own. If it were treated as missing, engines the
  // user had removed would come back on the next load.
  EXPECT_TRUE(load_text(R"({"custom_search_engines": []})").custom_search_engines.empty());
  EXPECT_EQ(load_text(R"({"safeguards": {}})").safeguards, SafeguardPolicy{});
  const auto partial = load_text(R"({"safeguards": {"confirm_payments": false, "other": 1}})").safeguards;
  // Defaults also apply inside a nested object: payments is false from the file and the other
  // three switches stay true. The unknown key "other" is skipped and does not fail the load.
  EXPECT_EQ(partial, (SafeguardPolicy{false, true, true, true}));
  // White space after the closing brace is accepted, whereas other trailing text spoils the file,
  // as the case ending in "x" below shows.
  EXPECT_EQ(load_text("{}  \n\t\r\n"), AppConfig{});
}

// Loading is all or nothing. Each case pairs something wrong with "ai_enabled": false, which
// differs from the default true, so a loader that kept the good part would not equal AppConfig{}.
TEST(AppConfigFileTest, AnyBadValueMakesTheWholeFileLoadAsDefaults) {
  // The cases show the limits: enum texts are case sensitive, a width is a whole number and not
  // negative, 65536 is one more than 16 bits can hold, null is no substitute for a map, a repeated
  // key is refused, a search engine needs its template, and "110" in quotes is not a number. The
  // good key stands before the bad value in some cases and after it in others.
  const char* cases[] = {
      R"({"theme_mode": "Light", "ai_enabled": false})",
      R"({"sidebar_width_px": 240.5, "ai_enabled": false})",
      R"({"sidebar_width_px": -1, "ai_enabled": false})",
      R"({"agent_max_steps": 65536, "ai_enabled": false})",
      R"({"models": null, "ai_enabled": false})",
      R"({"ai_enabled": false, "ai_enabled": false})",
      R"({"ai_enabled": false, "custom_search_engines": [{"keyword": "@x", "name": "X"}]})",
      R"({"ai_enabled": false, "search_engine": 1})",
      R"({"ai_enabled": false, "default_permissions": {"camera": "Allow"}})",
      R"({"ai_enabled": false, "site_permissions": {"a.com": {"camera": "sometimes"}}})",
      R"({"ai_enabled": false} x)",
      R"({"ai_enabled": false, "domain_zoom": {"a.com": "110"}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(load_text(text), AppConfig{});
  }
}

TEST(AppConfigFileTest, EveryValueSurvivesARoundTripAndUnknownKeysAreDropped) {
  TempDir dir;
  // Two kinds of unknown name are mixed here. "future_key" is an unknown top-level key and is lost
  // on saving, while "zzz" is an unknown entry within the api_keys map and is kept. 4294967295 is
  // the largest 32-bit unsigned value.
  write_file(dir / "config.json",
             R"({"future_key": {"a": [1]}, "active_provider": "open_router", "api_keys": {"openrouter": "k", "zzz": "kept"},
                 "site_permissions": {"example.com": {"camera": "allow"}}, "default_permissions": {"geolocation": "block"},
                 "domain_zoom": {"example.com": 125}, "sidebar_position": "right", "startup_behavior": "homepage",
                 "search_engine": "duck_duck_go", "auto_archive_hours": 4294967295, "adblock_whitelist": ["a.com"]})");
  const auto config = AppConfig::load_from(dir / "config.json");
  // The enum text has an underscore, "open_router", but the map key for the same provider is
  // "openrouter". Mixing them up would make a stored key impossible to find.
  EXPECT_EQ(config.active_provider, ProviderKind::OpenRouter);
  EXPECT_EQ(config.api_keys.at("zzz"), "kept");
  EXPECT_EQ(config.site_permissions.at("example.com").camera, privacy::PermissionPolicy::Allow);
  // A kind the rule does not mention loads as an empty optional, not as Ask, which is what lets
  // effective_permission go on to the default for that kind.
  EXPECT_FALSE(config.site_permissions.at("example.com").microphone);
  EXPECT_EQ(config.auto_archive_hours, 4294967295u);
  ASSERT_TRUE(config.save_to(dir / "config.json"));

  const std::string text = read_file(dir / "config.json");
  // Saving writes what the struct holds, so loading and saving a file removes the top-level keys
  // this code does not know.
  EXPECT_EQ(text.find("future_key"), std::string::npos);
  // A rule is written with its five kinds in a fixed order, the unset ones as null, although the
  // input named the camera alone.
  EXPECT_NE(text.find(R"("example.com": {
      "camera": "allow",
      "microphone": null,
      "geolocation": null,
      "notifications": null,
      "clipboard": null
    })"),
            std::string::npos)
      << text;
  // Closes the circle: the nulls just written must load as unset again, or the two configs would
  // differ.
  EXPECT_EQ(AppConfig::load_from(dir / "config.json"), config);
}

// A rule is kept when at least one kind has a value. Nulls, whether for one kind or for all five,
// count the same as an empty object.
TEST(AppConfigFileTest, SitePermissionRulesThatSetNothingAreNotKept) {
  const struct {
    const char* rule;
    bool kept;
  } cases[] = {
      {R"({"camera": null, "microphone": null, "geolocation": null, "notifications": null, "clipboard": null})", false},
      {R"({})", false},
      {R"({"camera": null})", false},
      {R"({"camera": null, "clipboard": "block"})", true},
      {R"({"notifications": "ask"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto config =
        load_text(std::string(R"({"site_permissions": {"kept.example": {"camera": "allow"}, "a.example": )") + c.rule +
                  "}}");
    EXPECT_EQ(config.site_permissions.contains("a.example"), c.kept);
    // Guards the false cases: a load that had failed and returned the defaults would also lack
    // "a.example", but then "kept.example" would be missing too.
    EXPECT_EQ(config.site_permissions.at("kept.example").camera, privacy::PermissionPolicy::Allow);
  }
}

TEST(AppConfigFileTest, UnusableFileIsKeptAsideInsteadOfLosingTheKeys) {
  TempDir dir;
  const std::string damaged = R"({"api_keys": {"openai": "sk-precious"}, "theme_mode": "Light"})";
  write_file(dir / "config.json", damaged);
  const auto config = AppConfig::load_from(dir / "config.json");
  ASSERT_EQ(config, AppConfig{});
  ASSERT_TRUE(config.save_to(dir / "config.json"));
  // Neither the name of the kept file nor the moment it is made is fixed here. What counts is that
  // some file other than config.json holds exactly the old text.
  bool kept = false;
  for (const auto& item : fs::directory_iterator(dir.path()))
    if (item.path().filename() != "config.json") kept = kept || read_file(item.path()) == damaged;
  EXPECT_TRUE(kept);
}

TEST(AppConfigFileTest, WithoutAHomeFolderLoadGivesDefaultsAndSaveFails) {
  // std::nullopt stands for a system on which no home folder can be found. Load then falls back
  // quietly, while save has to report an error, since the settings would otherwise be lost
  // unnoticed.
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  EXPECT_FALSE(AppConfig::config_path());
  EXPECT_EQ(AppConfig::load(), AppConfig{});
  const auto saved = AppConfig{}.save();
  // This must be an ASSERT, because the next line reads the error and there is none in a
  // successful result.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "could not locate user data directory");
}

TEST(AppConfigFileTest, SaveAndLoadUseTheDataFolder) {
  TempDir home;
  // None of save, config_path and load is given a path here, so the override has to stay in force
  // until the last of them has run.
  user_dirs::ScopedHomeOverride override(home.path());
  AppConfig config;
  // Differs from the default of 17, so a load that found no file and returned the defaults would
  // fail the comparison below.
  config.reader_font_size = 21;
  ASSERT_TRUE(config.save());
  EXPECT_EQ(AppConfig::config_path(), *user_dirs::app_data_dir() / "orbitnest" / "config.json");
  EXPECT_EQ(AppConfig::load(), config);
}

TEST(AppConfigProvidersTest, KeysAndModelsAreTrimmedAndBlankRemoves) {
  AppConfig config;
  // The key is trimmed before it is stored, and the entry goes under the provider's map key,
  // "openai".
  config.set_api_key(ProviderKind::OpenAi, "  sk-1  ");
  EXPECT_EQ(config.api_keys.at("openai"), "sk-1");
  EXPECT_EQ(config.stored_api_key(ProviderKind::OpenAi), "sk-1");
  // A blank key removes the entry instead of storing an empty text, so clearing the input is
  // enough to forget a key.
  config.set_api_key(ProviderKind::OpenAi, "   ");
  EXPECT_FALSE(config.api_keys.contains("openai"));

  // Written straight into the map, past the trimming in set_model_for, as a value from a file
  // would be. model_for has to treat the blank as unset and give the provider's default model.
  config.models["openrouter"] = "  ";
  EXPECT_EQ(config.model_for(ProviderKind::OpenRouter), "anthropic/claude-sonnet-4");
  config.set_model_for(ProviderKind::OpenRouter, " my/model ");
  EXPECT_EQ(config.model_for(ProviderKind::OpenRouter), "my/model");
  // The active provider is still the default, Ollama, so the model set for OpenRouter has no
  // effect here.
  EXPECT_EQ(config.active_model(), "qwen2.5:7b");

  config.base_urls["ollama"] = " ";
  EXPECT_EQ(config.active_base_url(), "http://127.0.0.1:11434/v1/chat/completions");
  // Base URLs are trimmed when they are read, since the map may hold text with spaces around it.
  // The blank value above gave the built-in address in the same way.
  config.base_urls["ollama"] = " http://127.0.0.1:9/v1 ";
  EXPECT_EQ(config.active_base_url(), "http://127.0.0.1:9/v1");
}

TEST(AppConfigProvidersTest, EnvironmentKeyOnlyForRemoteProviders) {
  AppConfig config;
  // With no stored key, the environment variable is used, and it is trimmed like a stored one. A
  // blank variable counts as not set.
  setenv("OPENAI_API_KEY", "  env-key ", 1);
  EXPECT_EQ(config.effective_api_key(ProviderKind::OpenAi), "env-key");
  setenv("OPENAI_API_KEY", "   ", 1);
  EXPECT_FALSE(config.effective_api_key(ProviderKind::OpenAi));
  // These two bytes are not valid UTF-8, so the variable is ignored rather than passed on as a
  // key.
  setenv("OPENAI_API_KEY", "\xFF\xFE", 1);
  EXPECT_FALSE(config.effective_api_key(ProviderKind::OpenAi));
  config.set_api_key(ProviderKind::OpenAi, "stored");
  EXPECT_EQ(config.effective_api_key(ProviderKind::OpenAi), "stored");
  // The environment belongs to the whole process, so a variable left set would be seen by tests
  // that run later in it.
  unsetenv("OPENAI_API_KEY");

  // Ollama has no key unless one is stored, as the local value below is.
  EXPECT_FALSE(config.effective_api_key(ProviderKind::Ollama));
  config.set_api_key(ProviderKind::Ollama, "local");
  EXPECT_EQ(config.effective_api_key(ProviderKind::Ollama), "local");
}

TEST(AppConfigSearchEnginesTest, AddCleansTheKeywordAndUpdatesAnExistingOne) {
  AppConfig config;
  config.custom_search_engines.clear();
  // The keyword is trimmed to "@@DocS", loses its at signs, becomes lower case and gets one "@"
  // back: "@docs". The name and the template are only trimmed.
  EXPECT_TRUE(config.add_custom_search_engine("  @@DocS ", " Docs ", " https://d.example/?q={query} "));
  ASSERT_EQ(config.custom_search_engines.size(), 1u);
  EXPECT_EQ(config.custom_search_engines[0],
            (CustomSearchEngine{"@docs", "Docs", "https://d.example/?q={query}"}));
  // "DOCS" is cleaned to the same "@docs", so the existing entry is replaced in place and the list
  // stays at one.
  EXPECT_TRUE(config.add_custom_search_engine("DOCS", "New", "https://n.example/{query}"));
  ASSERT_EQ(config.custom_search_engines.size(), 1u);
  EXPECT_EQ(config.custom_search_engines[0], (CustomSearchEngine{"@docs", "New", "https://n.example/{query}"}));

  // Nothing is left of "@@" once its at signs are gone, and an empty keyword is refused. A blank
  // name or a blank template is refused as well, and the list stays unchanged.
  EXPECT_FALSE(config.add_custom_search_engine("@@", "Name", "t"));
  EXPECT_FALSE(config.add_custom_search_engine("x", " ", "t"));
  EXPECT_FALSE(config.add_custom_search_engine("x", "X", " "));
  EXPECT_EQ(config.custom_search_engines.size(), 1u);
}

TEST(AppConfigSearchEnginesTest, RemoveNeedsTheAtSignAndIgnoresLetterCase) {
  AppConfig config;
  // Unlike adding, removing does not put the "@" in front, so "yt" matches nothing. Spaces and
  // capitals are still forgiven, as " @YT " shows.
  EXPECT_FALSE(config.remove_custom_search_engine("yt"));
  EXPECT_TRUE(config.remove_custom_search_engine(" @YT "));
  ASSERT_EQ(config.custom_search_engines.size(), 2u);
  // The entries that are left keep their order, so "@gh" moves up from second place to first.
  EXPECT_EQ(config.custom_search_engines[0].keyword, "@gh");
}

TEST(AppConfigDownloadsTest, EffectiveDownloadFolder) {
  TempDir home;
  user_dirs::ScopedHomeOverride override(home.path());
  AppConfig config;
  EXPECT_EQ(config.effective_download_dir(), *user_dirs::downloads_dir());
  // The text is trimmed first and then a leading "~/" is replaced by the home folder. Without the
  // trimming, the space in front would hide the "~/".
  config.download_dir = " ~/Saved/Here ";
  EXPECT_EQ(config.effective_download_dir(), home.path() / "Saved/Here");
  config.download_dir = "/data/dl   ";
  EXPECT_EQ(config.effective_download_dir(), fs::path("/data/dl"));
  // A lone "~" has no slash after it and is not expanded, so it stays a path with that literal
  // name.
  config.download_dir = "~";
  EXPECT_EQ(config.effective_download_dir(), fs::path("~"));
}

TEST(AppConfigDownloadsTest, WithoutAHomeFolder) {
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  AppConfig config;
  // With no home folder, the download folder falls back to a fixed path under /tmp, and the "~/x"
  // set below stays unexpanded because nothing can replace the "~".
  EXPECT_EQ(config.effective_download_dir(), fs::path("/tmp/Downloads"));
  config.download_dir = "~/x";
  EXPECT_EQ(config.effective_download_dir(), fs::path("~/x"));
}

TEST(AppConfigSyncFolderTest, ICloudDriveElseDocuments) {
  TempDir home;
  user_dirs::ScopedHomeOverride override(home.path());
  // The iCloud Drive folder does not exist yet, so the answer lies in the documents folder. Once
  // the folder is created below, the same call answers differently, so the choice must not be
  // cached.
  EXPECT_EQ(default_icloud_sync_dir(), *user_dirs::documents_dir() / "orbitnest_sync");
  const auto icloud = home.path() / "Library" / "Mobile Documents" / "com~apple~CloudDocs";
  fs::create_directories(icloud);
  EXPECT_EQ(default_icloud_sync_dir(), icloud / "orbitnest_sync");
  // The function only works out a path. Creating the sync folder is left to whoever uses it.
  EXPECT_FALSE(fs::exists(icloud / "orbitnest_sync"));
}

TEST(AppConfigPermissionsTest, DefaultPermissionAskRemovesTheEntry) {
  AppConfig config;
  config.set_default_permission(privacy::PermissionKind::Camera, privacy::PermissionPolicy::Block);
  EXPECT_EQ(config.default_permissions.at("camera"), privacy::PermissionPolicy::Block);
  // Ask is what effective_permission gives when nothing is set, so it is stored as the absence of
  // an entry, and setting it takes the earlier Block out of the map.
  config.set_default_permission(privacy::PermissionKind::Camera, privacy::PermissionPolicy::Ask);
  EXPECT_TRUE(config.default_permissions.empty());
}

TEST(AppConfigPrivacyTest, RuntimePrivacyCopiesTheSwitchesAndTrimsTheUserAgent) {
  AppConfig config;
  config.user_agent_override = "   ";
  config.send_dnt = true;
  config.https_only_mode = true;
  auto runtime = config.to_runtime_privacy();
  EXPECT_EQ(runtime.user_agent_override, "");
  // Two of these four are set above. Stripping and GPC are true by default, so they show that
  // untouched switches are copied as well.
  EXPECT_TRUE(runtime.strip_tracking_params && runtime.https_only_mode && runtime.send_gpc && runtime.send_dnt);
  EXPECT_TRUE(runtime.tab_shield_overrides.empty() && runtime.tab_user_agents.empty());
  config.user_agent_override = " UA/1 ";
  EXPECT_EQ(config.to_runtime_privacy().user_agent_override, "UA/1");
}

TEST(EnumsTest, TextsAndIndicesFollowTheVariantOrder) {
  // Both arrays follow the order of the enum and are read with the same index. They differ at 0
  // and 3, "open_ai" against "openai" and "open_router" against "openrouter". A new provider needs
  // an entry in both and a higher loop bound.
  const char* providers[] = {"open_ai", "anthropic", "gemini", "open_router", "ollama", "lm_studio"};
  const char* map_keys[] = {"openai", "anthropic", "gemini", "openrouter", "ollama", "lm_studio"};
  for (int i = 0; i < 6; ++i) {
    const auto kind = provider_kind_from_index(i);
    ASSERT_TRUE(kind);
    EXPECT_EQ(json_text(*kind), providers[i]);
    EXPECT_EQ(provider_info(*kind).map_key, map_keys[i]);
    EXPECT_EQ(provider_kind_from_json_text(providers[i]), kind);
  }
  // 6 is one past the last variant. An index out of range gives an empty result, not the nearest
  // provider.
  EXPECT_FALSE(provider_kind_from_index(6));
  // The match is exact, so neither a display name nor other capitals are accepted for "open_ai".
  EXPECT_FALSE(provider_kind_from_json_text("OpenAI"));
  EXPECT_EQ(json_text(*search_engine_from_index(1)), "duck_duck_go");
  EXPECT_EQ(json_text(*sidebar_position_from_index(2)), "right");
  EXPECT_EQ(json_text(*startup_behavior_from_index(1)), "new_tab");
  EXPECT_EQ(json_text(*theme_mode_from_index(2)), "system");
  EXPECT_FALSE(theme_mode_from_index(-1));
}

TEST(UserAgentPresetTest, ThreePresetsByTag) {
  EXPECT_EQ(user_agent_preset_for_tag(0)->user_agent, "");
  EXPECT_EQ(user_agent_preset_for_tag(1)->label, "Safari macOS");
  EXPECT_NE(user_agent_preset_for_tag(2)->user_agent.find("Firefox/136.0"), std::string_view::npos);
  // Tags run from 0 to 2, and those on either side give an empty result, so a caller has to check
  // before using it.
  EXPECT_FALSE(user_agent_preset_for_tag(3));
  EXPECT_FALSE(user_agent_preset_for_tag(-1));
}

}  // namespace
}  // namespace orbitnest::config
