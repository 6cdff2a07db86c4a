// Feeds arbitrary bytes to the text handling of the page services: the monitor's title and
// visible-text extraction and change summary, the reading list's Markdown conversion and HTML
// escaping, and the script literal of boosts. Nothing may crash or hang, and the properties
// the browser relies on must hold for any input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/cdp/utf8_lossy.h"
#include "core/monitor/change_summary.h"
#include "core/monitor/html_text.h"
#include "core/power/js_string_literal.h"
#include "core/reading_list/offline_page.h"
#include "platform/base/text.h"

using namespace orbitnest;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Collapsed text: no white space at the ends, never two spaces in a row.
void check_collapsed(std::string_view text) {
  require(text == text::trim(text));
  require(text.find("  ") == std::string_view::npos);
}

// Every "<" in converted Markdown opens one of the converter's own tags.
void check_only_own_tags(std::string_view html) {
  static constexpr std::string_view kTags[] = {"<h1>", "</h1>", "<h2>", "</h2>", "<h3>", "</h3>",
                                               "<ul>", "</ul>", "<li>", "</li>", "<p>", "</p>",
                                               "<blockquote>", "</blockquote>"};
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    bool own = false;
    for (std::string_view tag : kTags) own = own || html.substr(at).starts_with(tag);
    require(own);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = cdp::utf8_lossy(input);

  if (auto title = monitor::extract_title_from_html(text)) {
    require(!title->empty());
    check_collapsed(*title);
  }
  check_collapsed(monitor::extract_visible_text_from_html(text));

  const std::size_t half = text.size() / 2;
  const std::string summary = monitor::summarize_text_diff(text.substr(0, half), text.substr(half));
  if (summary.starts_with("New terms: ")) require(text::char_count(summary) <= 180);

  check_only_own_tags(reading_list::markdown_to_html_body(text));
  require(reading_list::escape_html(text).find_first_of("<>\"") == std::string::npos);

  const std::string literal = power::js_string_literal(input);
  require(literal.find('<') == std::string::npos);
  require(literal.find("\xE2\x80\xA8") == std::string::npos);
  require(literal.find("\xE2\x80\xA9") == std::string::npos);
  require(nlohmann::json::parse(literal).get<std::string>() == text);
  return 0;
}
