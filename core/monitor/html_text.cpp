/*
 * Reduces HTML to its title or its visible text by scanning bytes, without building a tree. Both
 * extractors search a lower-cased copy to find tags in any letter case, but take the text from the
 * original. What they cut out then goes through decode_entities and collapse_white_space, in that
 * order, so spaces that come from entities are collapsed too.
 */
#include "core/monitor/html_text.h"

#include <utility>

#include "platform/base/text.h"
#include "core/monitor/words.h"

namespace orbitnest::monitor {
namespace {

// Each replacement is applied to the whole text before the next one, so "&amp;lt;" turns into
// "&lt;" by the "&amp;" step and then into "<" by a later step. One pass per step keeps large
// pages linear.
std::string decode_entities(std::string text,
                            std::initializer_list<std::pair<std::string_view, std::string_view>> steps) {
  for (const auto& [entity, replacement] : steps) {
    std::size_t at = text.find(entity);
    // An entity that does not occur costs one search and no copy.
    if (at == std::string::npos) continue;
    std::string decoded;
    decoded.reserve(text.size());
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find(entity, from)) {
      decoded.append(text, from, at - from);
      decoded += replacement;
      from = at + entity.size();
    }
    decoded.append(text, from, std::string::npos);
    text = std::move(decoded);
  }
  return text;
}

}  // namespace

std::optional<std::string> extract_title_from_html(std::string_view html) {
  // ASCII lower-casing keeps every byte in its place, so offsets found in `lower` are valid in
  // `html`.
  const std::string lower = text::to_ascii_lower(html);
  // The ">" is searched for separately so that a title tag with attributes is found too.
  const std::size_t open = lower.find("<title");
  if (open == std::string::npos) return std::nullopt;
  const std::size_t open_end = lower.find('>', open);
  if (open_end == std::string::npos) return std::nullopt;
  const std::size_t close = lower.find("</title>", open_end + 1);
  if (close == std::string::npos) return std::nullopt;
  std::string title = decode_entities(std::string(html.substr(open_end + 1, close - open_end - 1)),
                                      {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}});
  title = collapse_white_space(title);
  if (title.empty()) return std::nullopt;
  return title;
}

std::string extract_visible_text_from_html(std::string_view html) {
  const std::string lower = text::to_ascii_lower(html);
  const std::string_view lowered = lower;
  std::string out;
  out.reserve(html.size());
  bool in_tag = false;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (in_tag) {
      if (c == '>') in_tag = false;
      ++i;
      continue;
    }
    if (c != '<') {
      out += c;
      ++i;
      continue;
    }
    std::string_view closing;
    // Tests the lower-cased copy at the same offset, so "<SCRIPT" matches as well.
    if (lowered.substr(i).starts_with("<script")) {
      closing = "</script>";
    } else if (lowered.substr(i).starts_with("<style")) {
      closing = "</style>";
    }
    if (closing.empty()) {
      // The space keeps words on either side of a tag apart: "one<br>two" becomes "one two", not
      // "onetwo". Surplus spaces vanish in the final collapse.
      out += ' ';
      in_tag = true;
      ++i;
      continue;
    }
    const std::size_t end = lowered.find(closing, i + 1);
    // A script or style element that is never closed ends the scan, and the text gathered before
    // it is kept.
    if (end == std::string_view::npos) break;
    i = end + closing.size();
  }
  // Decoding must wait until the tags are gone. Done earlier, a written "&lt;b&gt;" would become
  // "<b>" and be dropped as a tag.
  out = decode_entities(std::move(out), {{"&nbsp;", " "},
                                         {"&amp;", "&"},
                                         {"&lt;", "<"},
                                         {"&gt;", ">"},
                                         {"&quot;", "\""},
                                         {"&#39;", "'"}});
  return collapse_white_space(out);
}

}  // namespace orbitnest::monitor
