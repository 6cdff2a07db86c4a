/*
 * Turns a small subset of Markdown into HTML and wraps the result in a styled page that needs no
 * outside files. The conversion cuts the text into blocks, picks one element for each non-empty
 * block and escapes the content as it is wrapped. The page builder escapes the title and address
 * itself but inserts the body as it stands, so the body has to be converted first.
 */
#include "core/reading_list/offline_page.h"

#include <vector>

#include "platform/base/text.h"

namespace orbitnest::reading_list {
namespace {

using text::trim;

// Gives views into `markdown`, which must outlive them. Extra newlines yield empty or newline-led
// blocks: "a\n\n\n\nb" splits into "a", "" and "b", and the caller trims the blocks and drops the
// empty one.
std::vector<std::string_view> split_blocks(std::string_view markdown) {
  std::vector<std::string_view> blocks;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = markdown.find("\n\n", start);
    if (end == std::string_view::npos) {
      blocks.push_back(markdown.substr(start));
      return blocks;
    }
    blocks.push_back(markdown.substr(start, end - start));
    start = end + 2;
  }
}

// `tag` goes in unescaped and must be a plain element name; only `content` is escaped.
std::string element(std::string_view tag, std::string_view content) {
  return "<" + std::string(tag) + ">" + escape_html(content) + "</" + std::string(tag) + ">\n";
}

std::string list_items(std::string_view block) {
  std::string items;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    while (line.starts_with("- ")) line.remove_prefix(2);
    line = trim(line);
    if (!line.empty()) items += "<li>" + escape_html(line) + "</li>";
    // Steps over the newline. After the last line this is block.size() + 1, which still ends the
    // loop.
    start = end + 1;
  }
  return items;
}

// CSS colour values for one theme, with `scheme` as the keyword for the color-scheme property. The
// initializers below follow the member order, so a new or moved member means changing both
// palettes.
struct Palette {
  const char* scheme;
  const char* bg;
  const char* surface;
  const char* text;
  const char* muted;
  const char* border;
  const char* accent;
};

constexpr Palette kLight{"light", "#F6F5F2", "#ECEAE4", "#18191B", "#64625D", "#D8D5CD", "#9C4218"};
constexpr Palette kDark{"dark", "#121314", "#18191B", "#F5F2ED", "#9E9B95", "#2B2D31", "#F2A477"};

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input keeps the entities intact: "<" becomes "&lt;", and its "&" is not
  // escaped again. Escaping text twice would do just that and show "&lt;" to the reader.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string markdown_to_html_body(std::string_view markdown) {
  std::string body;
  for (std::string_view block : split_blocks(markdown)) {
    block = trim(block);
    if (block.empty()) continue;
    // The marker at the start decides for the whole block. The space is part of it, so "## x" does
    // not match "# " and the order of the heading tests does not matter; "#x" becomes a paragraph.
    if (block.starts_with("# ")) {
      body += element("h1", trim(block.substr(2)));
    } else if (block.starts_with("## ")) {
      body += element("h2", trim(block.substr(3)));
    } else if (block.starts_with("### ")) {
      body += element("h3", trim(block.substr(4)));
    } else if (block.starts_with("- ")) {
      body += "<ul>" + list_items(block) + "</ul>\n";
    } else if (block.starts_with("> ")) {
      body += element("blockquote", trim(block.substr(2)));
    } else {
      body += element("p", block);
    }
  }
  return body;
}

std::string offline_page_html(std::string_view title, std::string_view url, std::string_view body,
                              bool dark) {
  const Palette& p = dark ? kDark : kLight;
  const std::string t = escape_html(title);
  const std::string u = escape_html(url);
  // Held as std::string because a literal and a `const char*` cannot be joined with +.
  const std::string bg = p.bg, surface = p.surface, text = p.text, muted = p.muted,
                    border = p.border, accent = p.accent;
  std::string page;
  page += "<!DOCTYPE html>\n";
  page += "<html lang=\"en\">\n";
  page += "<head>\n";
  page += "<meta charset=\"utf-8\">\n";
  page += "<title>" + t + "</title>\n";
  page += "<style>\n";
  page += "  :root { color-scheme: " + std::string(p.scheme) + "; }\n";
  page += "  body { margin:0; padding:42px 20px 80px; background:" + bg + "; color:" + text + ";\n";
  page += "         font: 17px/1.7 -apple-system, BlinkMacSystemFont, \"SF Pro Text\", sans-serif; }\n";
  page += "  main { max-width: 680px; margin: 0 auto; }\n";
  page += "  header { background:" + surface + "; border:1px solid " + border + "; border-radius:10px;\n";
  page += "            padding:16px 20px; margin-bottom:28px; }\n";
  page += "  header h1 { margin:0 0 6px; font-size:24px; line-height:1.28; letter-spacing:-0.02em; }\n";
  page += "  .meta { font-size:12.5px; color:" + muted +
          "; font-family:ui-monospace, Menlo, monospace; word-break:break-all; }\n";
  page += "  .meta a { color:" + accent + "; text-decoration:none; }\n";
  page += "  .meta a:hover { text-decoration:underline; }\n";
  page += "  h1, h2, h3 { line-height:1.3; margin:1.3em 0 0.5em; }\n";
  page += "  p, li { margin:0.8em 0; }\n";
  page += "  blockquote { border-left:3px solid " + accent + "; margin:1em 0; padding:4px 16px; color:" +
          muted + "; }\n";
  page += "</style>\n";
  page += "</head>\n";
  page += "<body>\n";
  page += "<main>\n";
  page += "  <header>\n";
  page += "    <h1>" + t + "</h1>\n";
  // The address stands both in a double-quoted attribute and as text. Escaping the double quote
  // keeps it from ending the attribute early, so the attribute must keep double quotes.
  page += "    <div class=\"meta\">Offline Snapshot | Original: <a href=\"" + u + "\">" + u + "</a></div>\n";
  page += "  </header>\n";
  // Not escaped here: `body` is already HTML, and escaping it would show its tags as text.
  page += "  " + std::string(body) + "\n";
  page += "</main>\n";
  page += "</body>\n";
  page += "</html>";
  return page;
}

}  // namespace orbitnest::reading_list
