/*
 * Reduces the current page to an article by running a script in it and reading the returned object
 * into a ClippedArticle. The keys the script returns must match the four that read_json requires.
 * A failed call, a missing value or a failed read each come back as an error.
 */
#include "core/cdp/clipped_article.h"

#include "core/cdp/evaluation.h"
#include "core/cdp/session.h"
#include "platform/json/json.h"

namespace orbitnest::cdp {

namespace {

// The selector list yields whichever match comes first in the document, not article by preference.
// An h2 reading "Setup" becomes "## Setup"; texts under three characters are skipped. The limits
// 260, 220 and 12000 repeat the header's constants and must be changed together with them. obClean
// and obCut are not defined here, so page_script has to supply them.
constexpr std::string_view kClippingScript = R"JS(
  const root = document.querySelector('article, main, [role="main"]') || document.body;
  const prefixes = { h1: '# ', h2: '## ', h3: '### ', li: '- ', blockquote: '> ', p: '', pre: '' };
  const blocks = [];
  if (root) {
    for (const el of root.querySelectorAll('h1, h2, h3, p, li, blockquote, pre')) {
      if (blocks.length >= 260) break;
      const text = String(el.innerText || '').trim();
      if (text.length < 3) continue;
      blocks.push(prefixes[el.tagName.toLowerCase()] + text);
    }
  }
  const articleText = obClean(root ? root.innerText : '');
  const url = window.location.href || '';
  return {
    url: url,
    title: document.title || url || 'Untitled',
    excerpt: obCut(articleText, 220).trim(),
    markdown: blocks.length > 0 ? blocks.join('\n\n') : obCut(articleText, 12000),
  };
)JS";

}  // namespace

Result<void> read_json(const json::Value& value, ClippedArticle& article) {
  json::ObjectReader reader(value);
  reader.required("url", article.url)
      .required("title", article.title)
      .required("excerpt", article.excerpt)
      .required("markdown", article.markdown);
  return reader.result();
}

Result<ClippedArticle> CdpSession::extract_article_for_clipping() {
  const auto returned =
      OB_TRY(call("Runtime.evaluate", evaluate_params(page_script(kClippingScript), true)));
  const json::Value* value = evaluation_value(returned);
  if (value == nullptr)
    return Error("extract_article_for_clipping returned no value");
  ClippedArticle article;
  if (auto read = read_json(*value, article); !read)
    return std::move(read).error().context("failed to deserialize ClippedArticle");
  return article;
}

}  // namespace orbitnest::cdp
