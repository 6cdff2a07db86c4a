/*
 * Turns one line of a filter list into a `ParsedFilter`, or into nothing when the line is not a
 * filter it supports. Comments and cosmetic rules are turned away first and "@@" is taken off;
 * then the options after "$" are applied, and what stands before them loses its anchors and outer
 * wildcards. One refused option drops the whole filter, so a half-filled result is not returned.
 * The pattern and site names are views into the caller's line, whose text must outlive them.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "platform/base/text.h"
#include "platform/filters/parsed_filter.h"

namespace orbitnest::filters {
namespace {

// The markers count anywhere in the line, so an address pattern that happens to contain "##" is
// turned away as well.
bool is_cosmetic(std::string_view line) {
  static constexpr std::array<std::string_view, 8> kMarkers = {"##", "#@#", "#?#", "#$#", "#%#", "#@?#", "#@$#", "#@%#"};
  for (std::string_view marker : kMarkers)
    if (line.find(marker) != std::string_view::npos) return true;
  // HTML filters of some list dialects.
  return line.find("$$") != std::string_view::npos || line.find("$@$") != std::string_view::npos;
}

struct TypeName {
  std::string_view name;
  std::uint16_t bits;
};

constexpr std::uint16_t bit(ResourceType type) { return type_bit(type); }

constexpr TypeName kTypeNames[] = {
    {"script", bit(ResourceType::Script)},
    {"image", bit(ResourceType::Image)},
    {"stylesheet", bit(ResourceType::Stylesheet)},
    {"css", bit(ResourceType::Stylesheet)},
    {"object", bit(ResourceType::Object)},
    {"object-subrequest", bit(ResourceType::Object)},
    {"xmlhttprequest", bit(ResourceType::Xhr)},
    {"xhr", bit(ResourceType::Xhr)},
    {"subdocument", bit(ResourceType::Subdocument)},
    {"frame", bit(ResourceType::Subdocument)},
    {"ping", bit(ResourceType::Ping)},
    {"beacon", bit(ResourceType::Ping)},
    {"media", bit(ResourceType::Media)},
    {"font", bit(ResourceType::Font)},
    {"other", bit(ResourceType::Other)},
    {"websocket", bit(ResourceType::Websocket)},
    {"document", bit(ResourceType::Document)},
    {"doc", bit(ResourceType::Document)},
    {"all", kAllTypes},
};

std::optional<std::uint16_t> type_bits(std::string_view name) {
  for (const TypeName& type : kTypeNames)
    if (type.name == name) return type.bits;
  return std::nullopt;
}

// Options that change nothing about whether a request is blocked.
bool is_ignored_option(std::string_view name) {
  return name == "~match-case" || name == "~important";
}

bool is_block_with_value(std::string_view name) {
  // A redirect or rewrite replaces the response, which for this engine is a block.
  return name == "redirect" || name == "rewrite";
}

bool is_block_flag(std::string_view name) {
  return name == "empty" || name == "mp4";
}

// Calls `take(entry, negated)` for each "|"-separated entry of an option value, with its
// leading "~" removed; stops at the first entry `take` refuses.
template <typename Take>
bool for_each_entry(std::string_view value, char separator, Take take) {
  std::size_t start = 0;
  // `<=` lets an empty last entry through: "a|" yields "a" and "", and an empty value yields one
  // empty entry. `take` decides what that means.
  while (start <= value.size()) {
    std::size_t end = value.find(separator, start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = value.substr(start, end - start);
    start = end + 1;
    bool negated = entry.starts_with('~');
    if (negated) entry.remove_prefix(1);
    if (!take(entry, negated)) return false;
  }
  return true;
}

bool parse_domains(std::string_view value, ParsedFilter& filter) {
  bool ok = for_each_entry(value, '|', [&](std::string_view entry, bool negated) {
    // Regular-expression site names are not supported: drop the filter rather than
    // guessing its reach.
    if (entry.starts_with('/')) return false;
    while (entry.ends_with('.')) entry.remove_suffix(1);
    if (!entry.empty()) (negated ? filter.exclude_domains : filter.include_domains).push_back(entry);
    return true;
  });
  // Empty entries were passed over, so a value such as "|" names no site and is refused; kept, the
  // filter would not be limited to any site.
  return ok && (!filter.include_domains.empty() || !filter.exclude_domains.empty());
}

bool parse_methods(std::string_view value, ParsedFilter& filter) {
  std::uint8_t mask = 0;
  std::uint8_t excluded = 0;
  bool ok = for_each_entry(value, '|', [&](std::string_view entry, bool negated) {
    std::uint8_t method = method_bit(text::to_ascii_upper(entry));
    (negated ? excluded : mask) |= method;
    return method != 0;
  });
  if (!ok) return false;
  // Exclusions alone start from every method: "~get" gives 0xFF & ~0x01 = 0xFE.
  if (mask == 0) mask = 0xFF;
  filter.method_mask = static_cast<std::uint8_t>(mask & ~excluded);
  // Zero stands for every method in a `ParsedFilter`, so an emptied mask, as from "get|~get", has
  // to refuse the filter.
  return filter.method_mask != 0;
}

// Applies the options text after "$"; false when the filter is to be skipped.
bool parse_options(std::string_view options, ParsedFilter& filter) {
  std::uint16_t included_types = 0;
  std::uint16_t excluded_types = 0;
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string_view::npos) end = options.size();
    std::string_view option = options.substr(start, end - start);
    start = end + 1;
    // A "$" with nothing after it, a doubled comma and a trailing comma all end here.
    if (option.empty()) return false;

    std::string_view name = option;
    std::string_view value;
    if (std::size_t equals = option.find('='); equals != std::string_view::npos) {
      name = option.substr(0, equals);
      value = option.substr(equals + 1);
    }
    // Only the name is lower-cased, in a local copy. `value` stays a view into the line, which the
    // site names kept in the filter rely on.
    std::string lower_name = text::to_ascii_lower(name);
    bool negated = lower_name.starts_with('~');
    std::string_view bare = std::string_view(lower_name).substr(negated ? 1 : 0);

    if (option.find('=') != std::string_view::npos) {
      if (negated) return false;
      if (bare == "domain" || bare == "from") {
        if (!parse_domains(value, filter)) return false;
      } else if (bare == "method") {
        if (!parse_methods(value, filter)) return false;
      } else if (!is_block_with_value(bare) || filter.exception) {
        // Also reached by redirect and rewrite on an exception, which would otherwise count as a
        // plain exception and lift the whole block.
        return false;
      }
      continue;
    }

    if (auto bits = type_bits(bare)) {
      (negated ? excluded_types : included_types) |= *bits;
    } else if (bare == "third-party" || bare == "3p") {
      // A "~" swaps the parties, so "~third-party" equals "first-party"; of several party options
      // the last one holds.
      filter.party = negated ? Party::FirstOnly : Party::ThirdOnly;
    } else if (bare == "first-party" || bare == "1p") {
      filter.party = negated ? Party::ThirdOnly : Party::FirstOnly;
    } else if (bare == "match-case" && !negated) {
      filter.match_case = true;
    } else if (bare == "important" && !negated) {
      filter.important = true;
    } else if (is_block_flag(bare) && !negated && !filter.exception) {
      // Decided as a plain block.
    } else if (is_ignored_option(lower_name)) {
    } else {
      // Ignoring an unknown option could widen what the filter matches, so the filter is dropped
      // instead.
      return false;
    }
  }
  // Named types replace the default set, while exclusions alone cut into it: "script" leaves just
  // Script, "~script" leaves the defaults without Script, and Document stays out of both. The
  // masks are combined after the loop, so the order of the options does not matter;
  // "script,~script" leaves nothing and is refused.
  if (included_types != 0)
    filter.type_mask = static_cast<std::uint16_t>(included_types & ~excluded_types);
  else
    filter.type_mask = static_cast<std::uint16_t>(kDefaultTypes & ~excluded_types);
  return filter.type_mask != 0;
}

// Where the options start ("$"), or npos. A regular expression may itself hold "$".
std::size_t options_start(std::string_view body) {
  std::size_t dollar = body.rfind('$');
  if (dollar == std::string_view::npos) return dollar;
  // In "/ads$/" the text before "$" is no closed expression but the whole body is, so the "$"
  // belongs to the expression. In "/ads/$script" the part before it is already closed, and the
  // options start at 5.
  if (body.starts_with('/')) {
    std::string_view before = body.substr(0, dollar);
    bool before_is_regex = before.size() > 2 && before.ends_with('/');
    if (!before_is_regex && body.size() > 2 && body.ends_with('/')) return std::string_view::npos;
  }
  return dollar;
}

bool has_white_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; });
}

}  // namespace

// The bit is the name's position in the table, so GET is 0x01 and CONNECT 0x80. Eight names fill
// the byte; a ninth would need a wider mask here, in `ParsedFilter` and in `parse_methods`.
std::uint8_t method_bit(std::string_view method) {
  static constexpr std::array<std::string_view, 8> kMethods = {"GET",   "POST",  "PUT",     "DELETE",
                                                               "HEAD",  "OPTIONS", "PATCH", "CONNECT"};
  for (std::size_t i = 0; i < kMethods.size(); ++i)
    if (kMethods[i] == method) return static_cast<std::uint8_t>(1u << i);
  return 0;
}

std::optional<ParsedFilter> parse_filter_line(std::string_view line) {
  line = text::trim(line);
  if (line.empty() || line.starts_with('!') || line.starts_with('[')) return std::nullopt;
  if (is_cosmetic(line)) return std::nullopt;

  ParsedFilter filter;
  filter.text = line;
  std::string_view body = line;
  if (body.starts_with("@@")) {
    filter.exception = true;
    body.remove_prefix(2);
  }

  std::string_view pattern = body;
  if (std::size_t dollar = options_start(body); dollar != std::string_view::npos) {
    pattern = body.substr(0, dollar);
    if (!parse_options(body.substr(dollar + 1), filter)) return std::nullopt;
  }
  if (has_white_space(pattern)) return std::nullopt;

  if (pattern.size() > 2 && pattern.starts_with('/') && pattern.ends_with('/')) {
    filter.regex = true;
    filter.pattern = pattern.substr(1, pattern.size() - 2);
    return filter;
  }

  // The longer anchor is tested first because "||" also starts with "|".
  if (pattern.starts_with("||")) {
    filter.host_anchor = true;
    pattern.remove_prefix(2);
  } else if (pattern.starts_with('|')) {
    filter.left_anchor = true;
    pattern.remove_prefix(1);
  }
  if (pattern.ends_with('|')) {
    filter.right_anchor = true;
    pattern.remove_suffix(1);
  }
  // A leading or trailing wildcard says nothing beyond the missing anchor.
  if (!filter.host_anchor && !filter.left_anchor)
    while (pattern.starts_with('*')) pattern.remove_prefix(1);
  // A lone "*" ends up as an empty pattern and is still returned as a filter.
  if (!filter.right_anchor)
    while (pattern.ends_with('*')) pattern.remove_suffix(1);

  filter.pattern = pattern;
  return filter;
}

}  // namespace orbitnest::filters
