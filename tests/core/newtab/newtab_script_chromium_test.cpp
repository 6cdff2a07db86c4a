// Runs the new-tab page's own address resolution in a real headless Chromium: the page is
// loaded with a harness script that feeds it typed texts and writes the addresses it would
// navigate to into the document, which Chromium then prints.

#include <gtest/gtest.h>

#include <string>

#include "core/config/enums.h"
#include "core/newtab/newtab.h"
#include "tests/support/chromium_dump_dom.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::newtab {
namespace {

TEST(NewtabScriptTest, ResolvesTypedTextLikeTheOmnibar) {
  struct Case {
    const char* typed;
    const char* expected;  // "null": nothing happens
  };
  const Case cases[] = {
      {"example.com", "https://example.com"},
      {"  news.ycombinator.com/item?id=1  ", "https://news.ycombinator.com/item?id=1"},
      {"localhost:3000/x", "http://localhost:3000/x"},
      {"LOCALHOST", "http://LOCALHOST"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"localhostx", "https://www.google.com/search?q=localhostx"},
      {"HTTPS://Example.com/a b", "HTTPS://Example.com/a b"},
      {"about:blank", "about:blank"},
      {"file:///tmp/x", "file:///tmp/x"},
      {".com", "https://www.google.com/search?q=.com"},
      {"word.", "https://www.google.com/search?q=word."},
      {"hello world", "https://www.google.com/search?q=hello%20world"},
      {"a.b c", "https://www.google.com/search?q=a.b%20c"},
      {"c++ & more?", "https://www.google.com/search?q=c%2B%2B%20%26%20more%3F"},
      {"   ", "null"},
  };
  std::string harness = "<script>\nconst cases = [";
  for (const auto& c : cases) harness += "\"" + std::string(c.typed) + "\",";
  harness +=
      "];\nconst out = document.createElement('pre');\nout.id = 'results';\n"
      "out.textContent = cases.map(c => '[' + String(resolveNavigation(c)) + ']').join('\\n');\n"
      "document.body.appendChild(out);\n</script>\n";
  std::string html = newtab_html_with_engine(0, config::SearchEngine::Google);
  html.insert(html.rfind("</body>"), harness);

  testing::TempDir dir;
  const std::string dom = testing::dump_dom_with_chromium(dir, html);
  const auto start = dom.find("<pre id=\"results\">");
  ASSERT_NE(start, std::string::npos) << "no results in:\n" << dom.substr(0, 2000);
  const auto end = dom.find("</pre>", start);
  std::string results = dom.substr(start + 18, end - start - 18);
  for (const auto& c : cases) {
    std::string expected = std::string("[") + c.expected + "]";
    // The printed document escapes "&" in text.
    for (std::size_t at = expected.find('&'); at != std::string::npos; at = expected.find('&', at + 5))
      expected.replace(at, 1, "&amp;");
    EXPECT_NE(results.find(expected), std::string::npos) << "«" << c.typed << "» in\n" << results;
  }
}

}  // namespace
}  // namespace orbitnest::newtab
