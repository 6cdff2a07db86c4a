/*
 * Runs the title and visible-text extractors over small HTML snippets, including unclosed and
 * oddly cased tags.
 */
#include "core/monitor/html_text.h"

#include <gtest/gtest.h>

namespace orbitnest::monitor {
namespace {

// Entities are decoded once, so &amp;amp; becomes &amp; and stays so, while &nbsp; and &#39; are
// left as written. Whitespace runs, including U+3000, shrink to one space, and a title that is
// blank after that counts as none.
TEST(ExtractTitleTest, Cases) {
  struct Case {
    const char* html;
    std::optional<std::string> title;
  } cases[] = {
      {"<HTML><TITLE lang=\"en\">  Tom &amp;amp; Jerry  </TITLE>", "Tom &amp; Jerry"},
      {"<title></title>", std::nullopt},
      {"<title> \n\t </title>", std::nullopt},
      {"<p>no title</p>", std::nullopt},
      {"<title>unterminated", std::nullopt},
      {"<title", std::nullopt},
      {"<title>&lt;b&gt; &quot;x&quot; &nbsp; &#39;</title>", "<b> \"x\" &nbsp; &#39;"},
      {"<title>first</title><title>second</title>", "first"},
      {"<title>Line\none\u3000two</title>", "Line one two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(extract_title_from_html(c.html), c.title);
  }
}

// An ordinary tag leaves a space, so two paragraphs don't run together, whereas script and style
// elements vanish without one. An unclosed script, style or tag drops the rest of the input.
// Unlike in titles, &amp;lt; ends up as "<".
TEST(ExtractVisibleTextTest, Cases) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"a<script>var s = \"\xC3\xA9 </p> <b>\";</script>b", "ab"},
      {"<p>x</p><p>y</p>", "x y"},
      {"&lt; &amp; &#62;", "< & &#62;"},
      {"x&nbsp;&nbsp;y", "x y"},
      {"&amp;lt;", "<"},
      {"a<SCRIPT type=module>x</ScRiPt>b<style media=print>p{}</STYLE>c", "abc"},
      {"x<scripts>swallowed</scripts>", "x"},
      {"a<style>p { color: red }", "a"},
      {"before<script>never closed", "before"},
      {"before<div class=\"x", "before"},
      {"<div hidden><!-- note --></div>  spaced\n\n  out  ", "spaced out"},
      {"a<b<c>d", "a d"},
      {"plain text, not html", "plain text, not html"},
      {"&quot;q&quot; &#39;s", "\"q\" 's"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(extract_visible_text_from_html(c.html), c.text);
  }
}

}  // namespace
}  // namespace orbitnest::monitor
