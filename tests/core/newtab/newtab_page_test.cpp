/*
 * Builds the new-tab page for combinations of theme and search engine and looks for exact
 * fragments of HTML, CSS and script in the result. The engine decides the label, placeholder and
 * search prefix, while the theme number decides the colours. The data URI form is taken apart
 * again and must decode to the same HTML that the direct call returns, so the two functions have
 * to stay in step. Since fragments are compared as plain text, a change of spacing or wording in
 * the page can fail here too.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/config/enums.h"
#include "core/newtab/newtab.h"

namespace orbitnest::newtab {
namespace {

using config::SearchEngine;

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(NewtabPageTest, EverySearchEngineAndTheme) {
  struct Engine {
    SearchEngine engine;
    const char* name;
    const char* prefix_path;
  };
  const Engine engines[] = {
      {SearchEngine::Google, "Google", "/search?q="},
      {SearchEngine::DuckDuckGo, "DuckDuckGo", "/?q="},
      {SearchEngine::Kagi, "Kagi", "/search?q="},
      {SearchEngine::Brave, "Brave", "/search?q="},
      {SearchEngine::Perplexity, "Perplexity", "/search?q="},
  };
  for (const auto& e : engines) {
    for (std::uint8_t theme : {0, 1, 2}) {
      // Names the engine and theme in any failure below, since the same expectations run for 15
      // combinations.
      SCOPED_TRACE(std::string(e.name) + " theme " + std::to_string(theme));
      const std::string html = newtab_html_with_engine(theme, e.engine);
      EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
      EXPECT_TRUE(contains(html, "<title>New Tab | orbitnest</title>"));
      EXPECT_TRUE(contains(html, "<label class=\"visually-hidden\" for=\"q\">Search " +
                                     std::string(e.name) + " or enter a URL</label>"));
      EXPECT_TRUE(contains(html, "placeholder=\"Search " + std::string(e.name) +
                                     " or enter a URL...\""));
      // The full prefix comes from the configuration and only its scheme and ending are checked
      // here, so the page must embed whatever the configuration gives.
      const std::string prefix(config::search_url_prefix(e.engine));
      EXPECT_TRUE(prefix.starts_with("https://"));
      EXPECT_TRUE(prefix.ends_with(e.prefix_path));
      EXPECT_TRUE(contains(html, "const SEARCH_PREFIX = \"" + prefix + "\";"));

      // Only theme 1 is light; 0 and 2 both expect the dark colours.
      const bool light = theme == 1;
      EXPECT_TRUE(contains(html, light ? "--bg: #F6F5F2;" : "--bg: #121314;"));
      EXPECT_TRUE(contains(html, light ? "--surface: #FFFFFF;" : "--surface: #222427;"));
      EXPECT_TRUE(contains(html, light ? "--surface-hover: #DFDDD5;" : "--surface-hover: #2B2E33;"));
      EXPECT_TRUE(contains(html, light ? "--border: #D3D0C8;" : "--border: #2E3136;"));
      EXPECT_TRUE(contains(html, light ? "--text: #1A1B1D;" : "--text: #F0F1F2;"));
      EXPECT_TRUE(contains(html, light ? "--muted: #50545C;" : "--muted: #A8ADB5;"));
      EXPECT_TRUE(contains(html, light ? "--accent: #9C4218;" : "--accent: #F2A477;"));
      EXPECT_TRUE(contains(html, light ? "--accent-text: #FFFFFF;" : "--accent-text: #121314;"));

      const std::string uri = newtab_data_uri_with_engine(theme, e.engine);
      // Stops the test on a mismatch, because the substr below cuts off the prefix by its length
      // alone and would hand the decoder the wrong text.
      ASSERT_TRUE(uri.starts_with(kNewtabDataUriPrefix));
      EXPECT_TRUE(is_newtab_uri(uri));
      const auto decoded = base64_decode(std::string_view(uri).substr(kNewtabDataUriPrefix.size()));
      ASSERT_TRUE(decoded);
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), html);
    }
  }
}

TEST(NewtabPageTest, AnyThemeButLightIsDark) {
  for (std::uint8_t theme : {0, 2, 3, 255}) {
    EXPECT_EQ(newtab_html_with_engine(theme, SearchEngine::Kagi),
              newtab_html_with_engine(0, SearchEngine::Kagi));
  }
  // Without this check the loop above would also pass if the theme were ignored altogether.
  EXPECT_NE(newtab_html_with_engine(1, SearchEngine::Kagi),
            newtab_html_with_engine(0, SearchEngine::Kagi));
}

TEST(NewtabPageTest, HeaderLinksAndShortcuts) {
  const std::string html = newtab_html_with_engine(0, SearchEngine::Google);
  EXPECT_TRUE(contains(html, "<h1>orbitnest</h1>"));
  EXPECT_TRUE(contains(html, "Local Chromium workspace"));
  EXPECT_TRUE(contains(html, "id=\"nav-form\""));
  EXPECT_TRUE(contains(html, "<button type=\"submit\">Go</button>"));
  EXPECT_TRUE(contains(html, "aria-label=\"Quick destinations\""));
  // The leading ">" and the closing tag pin the whole link text, so a longer label ending in the
  // same word does not match.
  for (const char* label : {">Google</a>", ">GitHub</a>", ">Hacker News</a>", ">Wikipedia</a>"}) {
    EXPECT_TRUE(contains(html, label)) << label;
  }
  EXPECT_TRUE(contains(html, "aria-label=\"Keyboard shortcuts\""));
  for (const char* hint : {"<kbd>Cmd+T</kbd>New Tab", "<kbd>Cmd+L</kbd>Address Bar",
                           "<kbd>Cmd+K</kbd>Palette", "<kbd>Cmd+\\</kbd>Sidebar",
                           "<kbd>Cmd+Shift+A</kbd>Agent Drawer"}) {
    EXPECT_TRUE(contains(html, hint)) << hint;
  }
  EXPECT_TRUE(contains(html, "prefers-reduced-motion: reduce"));
}

}  // namespace
}  // namespace orbitnest::newtab
