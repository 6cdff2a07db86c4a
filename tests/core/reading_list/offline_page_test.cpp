/*
 * Checks three text steps: escaping HTML, turning a small set of Markdown blocks into elements,
 * and wrapping a finished body in a page with its title and address.
 */
#include "core/reading_list/offline_page.h"

#include <gtest/gtest.h>

namespace orbitnest::reading_list {
namespace {

TEST(EscapeHtmlTest, EscapesMarkupButNotApostrophes) {
  EXPECT_EQ(escape_html("<a href=\"x\">Tom & Jerry's</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;");
  // An ampersand is escaped even where it starts an entity, so a text must pass through escaping
  // only once.
  EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
}

TEST(MarkdownToHtmlTest, EachBlockKind) {
  // Four hashes are no heading and stay text. A quote loses the marker of its first line only, so
  // the second line keeps an escaped one.
  const std::string markdown =
      "# A\n\n## B\n\n### C\n\n#### D\n\n- x\n- - y\n\n> q\n> r\n\nplain\ntext";
  EXPECT_EQ(markdown_to_html_body(markdown),
            "<h1>A</h1>\n"
            "<h2>B</h2>\n"
            "<h3>C</h3>\n"
            "<p>#### D</p>\n"
            "<ul><li>x</li><li>y</li></ul>\n"
            "<blockquote>q\n&gt; r</blockquote>\n"
            "<p>plain\ntext</p>\n");
}

TEST(MarkdownToHtmlTest, EdgeBlocks) {
  // Markers need a space after them, so #A and -a stay paragraphs. The first line decides the kind
  // of block, so a plain line inside a list becomes an item.
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"#A", "<p>#A</p>\n"},
      {"-a", "<p>-a</p>\n"},
      {"a", "<p>a</p>\n"},
      {"", ""},
      {"\n\n\n\n  \n\n", ""},
      {"  #   Spaced title  \n\n\n\nnext", "<h1>Spaced title</h1>\n<p>next</p>\n"},
      {"- one\r\nplain line\r\n- \r\n-  - two", "<ul><li>one</li><li>plain line</li><li>-</li><li>- two</li></ul>\n"},
      {"# <script>alert(\"x\")</script> & more",
       "<h1>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more</h1>\n"},
      {"- <b>", "<ul><li>&lt;b&gt;</li></ul>\n"},
      {"> <i>'quoted'</i>", "<blockquote>&lt;i&gt;'quoted'&lt;/i&gt;</blockquote>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(markdown_to_html_body(c.markdown), c.html);
  }
}

TEST(OfflinePageTest, EscapesTitleAndAddress) {
  const std::string page =
      offline_page_html("Fish & \"Chips\" <today>'s", "https://e.x/?a=1&b=\"2\"", "<p>x</p>\n", false);
  EXPECT_NE(page.find("<title>Fish &amp; &quot;Chips&quot; &lt;today&gt;'s</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Fish &amp; &quot;Chips&quot; &lt;today&gt;'s</h1>"), std::string::npos);
  // The address lands in an attribute as well as in the link text, and a raw quote there would end
  // the href early.
  EXPECT_NE(page.find("<a href=\"https://e.x/?a=1&amp;b=&quot;2&quot;\">https://e.x/?a=1&amp;b=&quot;2&quot;</a>"),
            std::string::npos);
  EXPECT_TRUE(page.ends_with("</html>"));
}

}  // namespace
}  // namespace orbitnest::reading_list
