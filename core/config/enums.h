#pragma once

// The enumerations of the settings record. Each variant's index is also the tag of the control
// that picks it; in config.json each is stored as its text, never as a number.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orbitnest::config {

enum class ProviderKind : std::uint8_t { OpenAi, Anthropic, Gemini, OpenRouter, Ollama, LmStudio };
enum class SearchEngine : std::uint8_t { Google, DuckDuckGo, Kagi, Brave, Perplexity };
enum class ThemeMode : std::uint8_t { Dark, Light, System };
enum class SidebarPosition : std::uint8_t { Left, Top, Right };
enum class StartupBehavior : std::uint8_t { RestoreSession, NewTab, Homepage };

inline constexpr std::array<ProviderKind, 6> kAllProviderKinds = {
    ProviderKind::OpenAi, ProviderKind::Anthropic, ProviderKind::Gemini,
    ProviderKind::OpenRouter, ProviderKind::Ollama, ProviderKind::LmStudio};
inline constexpr std::array<SearchEngine, 5> kAllSearchEngines = {
    SearchEngine::Google, SearchEngine::DuckDuckGo, SearchEngine::Kagi, SearchEngine::Brave,
    SearchEngine::Perplexity};

// The stored texts: "open_ai", "google", "dark", "left", "restore_session", ...
std::string_view json_text(ProviderKind kind);
std::string_view json_text(SearchEngine engine);
std::string_view json_text(ThemeMode mode);
std::string_view json_text(SidebarPosition position);
std::string_view json_text(StartupBehavior behavior);

// Exactly the stored texts (letter case counts); anything else gives none.
std::optional<ProviderKind> provider_kind_from_json_text(std::string_view text);
std::optional<SearchEngine> search_engine_from_json_text(std::string_view text);
std::optional<ThemeMode> theme_mode_from_json_text(std::string_view text);
std::optional<SidebarPosition> sidebar_position_from_json_text(std::string_view text);
std::optional<StartupBehavior> startup_behavior_from_json_text(std::string_view text);

// The variant with this index (the control's tag); none out of range.
std::optional<ProviderKind> provider_kind_from_index(int index);
std::optional<SearchEngine> search_engine_from_index(int index);
std::optional<ThemeMode> theme_mode_from_index(int index);
std::optional<SidebarPosition> sidebar_position_from_index(int index);
std::optional<StartupBehavior> startup_behavior_from_index(int index);

// What a language-model provider is called where, and what it uses when the settings say
// nothing: the key of the `models`, `api_keys` and `base_urls` maps ("openai"), the environment
// variable that may hold its API key (empty for the local kinds), its built-in model and
// endpoint, and its display name.
struct ProviderInfo {
  ProviderKind kind;
  std::string_view map_key;
  std::string_view api_key_env_var;
  std::string_view default_model;
  std::string_view default_endpoint;
  std::string_view display_name;
};
const ProviderInfo& provider_info(ProviderKind kind);

// "Google", "DuckDuckGo", "Kagi", "Brave", "Perplexity".
std::string_view display_name(SearchEngine engine);
// The engine's search address up to and including "?q=" ("https://duckduckgo.com/?q=").
std::string_view search_url_prefix(SearchEngine engine);

}  // namespace orbitnest::config
