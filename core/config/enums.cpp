/*
 * Maps the settings enumerations to their stored texts, display names, addresses and provider
 * details, and maps texts and control indexes back. Everything rests on tables indexed by the
 * variant's number, so each table must list its entries in the order the enumeration declares
 * them. Lookups from a variant throw std::out_of_range when the number lies beyond the table,
 * whereas lookups from outside input, a text or an index, return none. The tables are constants,
 * so returned views and references stay valid for the whole run.
 */
#include "core/config/enums.h"

namespace orbitnest::config {
namespace {

// These texts are the file format. Changing one makes existing files hold an unknown variant,
// which fails the read, and loading then falls back to defaults for all settings, not just this
// one. The position gives the variant: "gemini" is at 2, which is ProviderKind::Gemini.
constexpr std::array<std::string_view, 6> kProviderTexts = {"open_ai", "anthropic", "gemini",
                                                            "open_router", "ollama", "lm_studio"};
constexpr std::array<std::string_view, 5> kSearchEngineTexts = {"google", "duck_duck_go", "kagi",
                                                                "brave", "perplexity"};
constexpr std::array<std::string_view, 3> kThemeModeTexts = {"dark", "light", "system"};
constexpr std::array<std::string_view, 3> kSidebarPositionTexts = {"left", "top", "right"};
constexpr std::array<std::string_view, 3> kStartupBehaviorTexts = {"restore_session", "new_tab",
                                                                   "homepage"};

// Rows are found by position and not by their kind member, so a row out of place would give one
// provider another's key variable and endpoint. The two local kinds have an empty variable name,
// as they read no key from the environment.
constexpr std::array<ProviderInfo, 6> kProviders = {{
    {ProviderKind::OpenAi, "openai", "OPENAI_API_KEY", "gpt-4.1-mini",
     "https://api.openai.com/v1/chat/completions", "OpenAI"},
    {ProviderKind::Anthropic, "anthropic", "ANTHROPIC_API_KEY", "claude-sonnet-4-20250514",
     "https://api.anthropic.com/v1/messages", "Claude"},
    {ProviderKind::Gemini, "gemini", "GEMINI_API_KEY", "gemini-2.5-flash",
     "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "Gemini"},
    {ProviderKind::OpenRouter, "openrouter", "OPENROUTER_API_KEY", "anthropic/claude-sonnet-4",
     "https://openrouter.ai/api/v1/chat/completions", "OpenRouter"},
    {ProviderKind::Ollama, "ollama", "", "qwen2.5:7b", "http://127.0.0.1:11434/v1/chat/completions",
     "Ollama"},
    {ProviderKind::LmStudio, "lm_studio", "", "local-model",
     "http://127.0.0.1:1234/v1/chat/completions", "LM Studio"},
}};

constexpr std::array<std::string_view, 5> kSearchEngineNames = {"Google", "DuckDuckGo", "Kagi",
                                                                "Brave", "Perplexity"};
// Each ends with "q=", so an encoded query can be appended directly.
constexpr std::array<std::string_view, 5> kSearchUrlPrefixes = {
    "https://www.google.com/search?q=", "https://duckduckgo.com/?q=", "https://kagi.com/search?q=",
    "https://search.brave.com/search?q=", "https://www.perplexity.ai/search?q="};

// Compares exactly, without trimming or folding case, and turns the matching position into the
// variant. This is the inverse of json_text as long as the texts within a table are distinct.
template <typename Enum, std::size_t N>
std::optional<Enum> from_text(const std::array<std::string_view, N>& texts, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (texts[i] == text) return static_cast<Enum>(i);
  return std::nullopt;
}

// N is the number of variants. Checking it before the cast matters because casting an arbitrary
// number to the enumeration would yield a value without a name, for which the table lookups throw.
template <typename Enum, std::size_t N>
std::optional<Enum> from_index(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) return std::nullopt;
  return static_cast<Enum>(index);
}

template <typename Enum>
std::size_t index_of(Enum value) {
  return static_cast<std::size_t>(value);
}

}  // namespace

std::string_view json_text(ProviderKind kind) { return kProviderTexts.at(index_of(kind)); }
std::string_view json_text(SearchEngine engine) { return kSearchEngineTexts.at(index_of(engine)); }
std::string_view json_text(ThemeMode mode) { return kThemeModeTexts.at(index_of(mode)); }
std::string_view json_text(SidebarPosition position) { return kSidebarPositionTexts.at(index_of(position)); }
std::string_view json_text(StartupBehavior behavior) { return kStartupBehaviorTexts.at(index_of(behavior)); }

std::optional<ProviderKind> provider_kind_from_json_text(std::string_view text) {
  return from_text<ProviderKind>(kProviderTexts, text);
}
std::optional<SearchEngine> search_engine_from_json_text(std::string_view text) {
  return from_text<SearchEngine>(kSearchEngineTexts, text);
}
std::optional<ThemeMode> theme_mode_from_json_text(std::string_view text) {
  return from_text<ThemeMode>(kThemeModeTexts, text);
}
std::optional<SidebarPosition> sidebar_position_from_json_text(std::string_view text) {
  return from_text<SidebarPosition>(kSidebarPositionTexts, text);
}
std::optional<StartupBehavior> startup_behavior_from_json_text(std::string_view text) {
  return from_text<StartupBehavior>(kStartupBehaviorTexts, text);
}

// The counts are written out by hand and must grow with the enumerations, or a new last variant
// could not be picked. With 6 providers, index 5 gives LmStudio and index 6 gives none.
std::optional<ProviderKind> provider_kind_from_index(int index) { return from_index<ProviderKind, 6>(index); }
std::optional<SearchEngine> search_engine_from_index(int index) { return from_index<SearchEngine, 5>(index); }
std::optional<ThemeMode> theme_mode_from_index(int index) { return from_index<ThemeMode, 3>(index); }
std::optional<SidebarPosition> sidebar_position_from_index(int index) {
  return from_index<SidebarPosition, 3>(index);
}
std::optional<StartupBehavior> startup_behavior_from_index(int index) {
  return from_index<StartupBehavior, 3>(index);
}

// Returns a reference into the constant table, so callers may keep it.
const ProviderInfo& provider_info(ProviderKind kind) { return kProviders.at(index_of(kind)); }

std::string_view display_name(SearchEngine engine) { return kSearchEngineNames.at(index_of(engine)); }
std::string_view search_url_prefix(SearchEngine engine) { return kSearchUrlPrefixes.at(index_of(engine)); }

}  // namespace orbitnest::config
