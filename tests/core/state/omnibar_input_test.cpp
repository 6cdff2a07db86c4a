/*
 * Checks how text typed into the address bar becomes an address. A full address is kept, a local
 * host gets http, a name with an inner dot gets https, and other text becomes a search with the
 * chosen engine. Empty input gives the new tab page instead. The variant that takes the settings
 * also recognises keyword searches, and otherwise follows the same rules.
 */
#include "core/state/omnibar_input.h"

#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/newtab/newtab.h"

namespace orbitnest::state {
namespace {

using config::SearchEngine;
using config::ThemeMode;

// Fixes the theme and the engine, so a row needs only its input; the engine shows in the rows that
// end in a search.
std::string resolve(std::string_view input) {
  return resolve_omnibar_input_with_options(input, ThemeMode::Dark, SearchEngine::Google);
}

TEST(OmnibarInputTest, RulesInOrder) {
  const std::string google = "https://www.google.com/search?q=";
  const std::pair<const char*, std::string> cases[] = {
      {"HTTP://Example.com/Path", "HTTP://Example.com/Path"},
      {"  https://a.example/x  ", "https://a.example/x"},
      {"about:version", "about:version"},
      {"data:text/plain,hi", "data:text/plain,hi"},
      {"chrome://settings", "chrome://settings"},
      {"file:///tmp/a", "file:///tmp/a"},
      {"localhost", "http://localhost"},
      {"LocalHost:3000", "http://LocalHost:3000"},
      {"127.0.0.1/admin", "http://127.0.0.1/admin"},
      {"localhost3000", google + "localhost3000"},
      {"example.com", "https://example.com"},
      {"192.168.0.1:8080", "https://192.168.0.1:8080"},
      {"notes.txt", "https://notes.txt"},
      {"ftp://files.example.org", "https://ftp://files.example.org"},
      {"mailto:someone", google + "mailto%3Asomeone"},
      {"a.b c", google + "a.b+c"},
      {".hidden", google + ".hidden"},
      {"trailing.", google + "trailing."},
      {"rust lang", google + "rust+lang"},
      {"a&b #c +d é", google + "a%26b+%23c+%2Bd+%C3%A9"},
      {"@w", google + "%40w"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(resolve(input), expected) << input;
}

TEST(OmnibarInputTest, EmptyInputAndTheNewTabAddressGiveTheNewTabPage) {
  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    for (SearchEngine engine : config::kAllSearchEngines) {
      // The page depends on both theme and engine, so the expected text is generated for each
      // pair.
      const std::string page = newtab::newtab_data_uri_with_engine(static_cast<std::uint8_t>(theme), engine);
      EXPECT_EQ(resolve_omnibar_input_with_options("   ", theme, engine), page);
      EXPECT_EQ(resolve_omnibar_input_with_options(" OB://NewTab ", theme, engine), page);
      EXPECT_TRUE(page.starts_with("data:text/html;charset=utf-8;base64,"));
    }
  }
}

TEST(OmnibarInputTest, SearchAddressOfEachEngine) {
  const std::pair<SearchEngine, const char*> cases[] = {
      {SearchEngine::Google, "https://www.google.com/search?q=x+y"},
      {SearchEngine::DuckDuckGo, "https://duckduckgo.com/?q=x+y"},
      {SearchEngine::Kagi, "https://kagi.com/search?q=x+y"},
      {SearchEngine::Brave, "https://search.brave.com/search?q=x+y"},
      {SearchEngine::Perplexity, "https://www.perplexity.ai/search?q=x+y"},
  };
  for (const auto& [engine, expected] : cases)
    EXPECT_EQ(resolve_omnibar_input_with_options("x y", ThemeMode::System, engine), expected);
}

TEST(OmnibarInputTest, KeywordSearchesUseTheFirstWord) {
  config::AppConfig settings;
  settings.search_engine = SearchEngine::DuckDuckGo;
  // Every {query} or %s in a template is replaced. A template with neither gets the query added at
  // its end, as @raw shows.
  settings.custom_search_engines = {{"@w", "Wiki", "https://w.example/{query}?again={query}"},
                                    {"@raw", "Raw", "https://r.example/find?"},
                                    {"@pct", "Pct", "https://p.example/?q=%s&x=%s"}};
  // The keyword matches in any case and the spaces around the query are dropped, but the three
  // inner spaces stay and become +++.
  EXPECT_EQ(resolve_omnibar_input_with_config("  @W  rust   lang ", settings),
            "https://w.example/rust+++lang?again=rust+++lang");
  EXPECT_EQ(resolve_omnibar_input_with_config("@raw a b", settings), "https://r.example/find?a+b");
  EXPECT_EQ(resolve_omnibar_input_with_config("@pct é", settings), "https://p.example/?q=%C3%A9&x=%C3%A9");
  // A keyword with nothing after it is searched as plain text, as is an unknown keyword together
  // with its words.
  EXPECT_EQ(resolve_omnibar_input_with_config("@w", settings), "https://duckduckgo.com/?q=%40w");
  EXPECT_EQ(resolve_omnibar_input_with_config("@w\u3000x", settings), "https://w.example/x?again=x")
      << "any Unicode white space ends the keyword";
  EXPECT_EQ(resolve_omnibar_input_with_config("@nope two words", settings), "https://duckduckgo.com/?q=%40nope+two+words");
  EXPECT_EQ(resolve_omnibar_input_with_config("example.com", settings), "https://example.com");
}

}  // namespace
}  // namespace orbitnest::state
