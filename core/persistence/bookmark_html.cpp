// Bookmark files in the Netscape bookmark file format, the HTML that browsers exchange
// bookmarks in: written with one heading per folder, read line by line as browsers write them.

#include <optional>

#include "core/cdp/utf8_lossy.h"
#include "core/persistence/bookmark_store.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

// Opens the outermost list, which export_netscape_html() closes with its last line. On import that
// list has no <H3> before it and so becomes an unnamed level.
constexpr std::string_view kHeader =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL><p>\n";

// Makes one pass and does not search the inserted text again, so replacing "&" with "&amp;" ends.
// `from` must not be empty: the position would not advance and the loop would not finish.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    result.append(text, start, at - start).append(to);
    start = at + from.size();
  }
  result.append(text, start);
  return result;
}

// "&" has to go first. Were it last, the "&lt;" made from "<" would turn into "&amp;lt;". Quotes
// are escaped because the address is written inside a double-quoted attribute.
std::string escape(std::string_view text) {
  std::string result(text);
  result = replace_all(std::move(result), "&", "&amp;");
  result = replace_all(std::move(result), "<", "&lt;");
  result = replace_all(std::move(result), ">", "&gt;");
  return replace_all(std::move(result), "\"", "&quot;");
}

// The reverse order of escape(): "&amp;" goes last, so that "&amp;lt;" comes back as the text
// "&lt;" and not as "<". "&#39;" is accepted although escape() does not write it.
std::string unescape(std::string_view text) {
  std::string result(text);
  result = replace_all(std::move(result), "&quot;", "\"");
  result = replace_all(std::move(result), "&#39;", "'");
  result = replace_all(std::move(result), "&gt;", ">");
  result = replace_all(std::move(result), "&lt;", "<");
  return replace_all(std::move(result), "&amp;", "&");
}

void append_bookmark_line(std::string& out, std::string_view indent, const BookmarkEntry& entry) {
  out.append(indent)
      .append("<DT><A HREF=\"")
      .append(escape(entry.url))
      .append("\" ADD_DATE=\"")
      .append(std::to_string(entry.created_ms / 1000))
      .append("\">")
      .append(escape(entry.title))
      .append("</A>\n");
}

// The lines of a text split at line feeds, a carriage return before one dropped; a final line
// feed adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Without a line feed `end` is npos, and substr() takes the whole rest as the last line. The
    // lines are views, so the text must outlive them.
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The heading text of an "<h3" line, when the line holds a whole heading.
std::optional<std::string> heading_name(std::string_view line, std::string_view lower, std::size_t marker) {
  // Searches the lowered copy but cuts from the original, which keeps the name's case. The offsets
  // fit both because ASCII lowering keeps the length. <H3 ADD_DATE="1">News</H3> gives "News".
  const auto open_end = lower.find('>', marker);
  if (open_end == std::string_view::npos) return std::nullopt;
  const auto close = lower.find("</h3>", open_end + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return unescape(text::trim(line.substr(open_end + 1, close - open_end - 1)));
}

struct Link {
  std::string url;
  std::string title;
};

std::optional<Link> link_of(std::string_view line, std::string_view lower, std::size_t marker) {
  const auto tag_end = lower.find('>', marker);
  if (tag_end == std::string_view::npos) return std::nullopt;
  // Limiting the search to this tag keeps the href of a later tag on the line from being taken.
  const std::string_view tag = lower.substr(marker, tag_end - marker);
  constexpr std::string_view kHref = "href=\"";
  const auto href = tag.find(kHref);
  if (href == std::string_view::npos) return std::nullopt;
  // `href` counts from the start of the tag, so `marker` is added to get a position in the line.
  // In <DT><A HREF="x"> that is 4 + 3 + 6 = 13, the place of the x.
  const std::size_t value_start = marker + href + kHref.size();
  const auto value_end = lower.find('"', value_start);
  if (value_end == std::string_view::npos || value_end > tag_end) return std::nullopt;

  Link link;
  link.url = unescape(line.substr(value_start, value_end - value_start));
  // The title may be missing: without a closing tag on the same line it stays empty, and
  // add_with_folder() uses the address instead.
  const auto title_end = lower.find("</a>", tag_end + 1);
  if (title_end != std::string_view::npos)
    link.title = unescape(text::trim(line.substr(tag_end + 1, title_end - tag_end - 1)));
  return link;
}

}  // namespace

// Folder names are compared trimmed, just as folders() collects them, so each bookmark is written
// exactly once, either loose or under its folder. Within a group the store's order is kept.
std::string BookmarkStore::export_netscape_html() const {
  std::string out(kHeader);
  for (const auto& entry : entries)
    if (text::trim(entry.folder).empty()) append_bookmark_line(out, "    ", entry);
  for (const auto& folder : folders()) {
    out.append("    <DT><H3>").append(escape(folder)).append("</H3>\n");
    out.append("    <DL><p>\n");
    for (const auto& entry : entries)
      if (text::trim(entry.folder) == folder) append_bookmark_line(out, "        ", entry);
    out.append("    </DL><p>\n");
  }
  out.append("</DL><p>\n");
  return out;
}

std::size_t BookmarkStore::import_netscape_html(std::string_view file_text) {
  // Older exports are written in a legacy code page. Their bytes that are not UTF-8 become
  // U+FFFD here: stored as they are, they would make every later save of the store fail.
  const std::string decoded = text::is_valid_utf8(file_text) ? std::string() : cdp::utf8_lossy(file_text);
  // Either way the view refers to text that lives through the whole loop, which the line views
  // need.
  const std::string_view html = decoded.empty() ? file_text : std::string_view(decoded);
  const std::size_t before = entries.size();
  // One name per open list, empty for a list without a usable heading. `pending` holds a heading's
  // name until the list that belongs to it opens.
  std::vector<std::string> folder_stack;
  std::optional<std::string> pending;

  for (std::string_view raw : split_lines(html)) {
    const std::string_view line = text::trim(raw);
    const std::string lower = text::to_ascii_lower(line);

    if (lower.find("<dl") != std::string::npos) {
      // Unnamed lists are pushed as well, so that each closing tag pops its own level and not the
      // folder around it.
      folder_stack.push_back(pending.value_or(""));
      pending.reset();
    }
    // A surplus closing tag is ignored. Since opening is handled first, a line with both tags
    // leaves the stack as it was.
    if (lower.find("</dl>") != std::string::npos && !folder_stack.empty()) folder_stack.pop_back();
    if (auto marker = lower.find("<h3"); marker != std::string::npos) {
      if (auto name = heading_name(line, lower, marker)) {
        // These two headings name a browser's root lists, not folders of the user. Their links
        // stay at top level unless a named folder surrounds them.
        if (!name->empty() && *name != "Bookmarks" && *name != "Bookmarks Bar") pending = std::move(*name);
      }
    }
    if (auto marker = lower.find("<a "); marker != std::string::npos) {
      if (auto link = link_of(line, lower, marker)) {
        std::string_view folder;
        // Walks outwards to the nearest named level: with "", "Work", "" on the stack the folder
        // is "Work". Nested folders are thereby reduced to the innermost name.
        for (auto it = folder_stack.rbegin(); it != folder_stack.rend(); ++it) {
          if (!it->empty()) {
            folder = *it;
            break;
          }
        }
        // An address already in the store is updated in place, and a new one goes to the front, so
        // the last new link of the file ends up first.
        add_with_folder(link->url, link->title, folder);
      }
    }
  }
  // Counts growth only: three links of which one was already stored give 2. The comparison keeps
  // the unsigned subtraction from wrapping.
  return entries.size() > before ? entries.size() - before : 0;
}

}  // namespace orbitnest::persistence
