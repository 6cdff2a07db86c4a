#include "platform/filters/tokens.h"

#include "platform/filters/flat_index.h"

namespace orbitnest::filters {
namespace {

// Whole tokens of one run of characters known to appear in the address as they stand:
// only tokens with a non-token character on both sides inside the run qualify, unless the
// run's edge is itself a boundary (an anchor).
void add_whole_tokens(std::string_view run, bool left_bounded, bool right_bounded, std::vector<std::uint64_t>& tokens) {
  std::size_t i = 0;
  while (i < run.size()) {
    if (!is_token_char(ascii_lower(run[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < run.size() && is_token_char(ascii_lower(run[j]))) ++j;
    bool left_whole = i > 0 ? run[i - 1] != '*' : left_bounded;
    bool right_whole = j < run.size() ? run[j] != '*' : right_bounded;
    if (left_whole && right_whole) tokens.push_back(hash_lower(run.substr(i, j - i)));
    i = j;
  }
}

// Tokens found in a large share of all addresses ("https", "com", "js", "images", ...): a
// filter filed under one of them would be tried for almost every request, so they are chosen
// only when a filter has nothing better.
constexpr std::string_view kCommonAddressTokens[] = {
      "http", "https", "www", "com", "net", "org", "co", "uk", "de", "io", "js", "css", "min", "html", "htm",
      "php", "asp", "aspx", "png", "jpg", "jpeg", "gif", "svg", "webp", "ico", "json", "xml", "txt", "static",
      "cdn", "assets", "img", "images", "image", "api", "v1", "v2", "v3", "id", "index", "src", "media",
      "content", "uploads", "wp", "ajax", "cgi", "bin", "lib", "libs", "dist", "files", "file", "data", "en",
      "us", "ver", "version", "utm", "source", "type", "page", "width", "height", "w", "h", "s", "t", "v",
      "a", "b", "c", "d", "e", "f", "i", "p", "r", "u", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7",
      "8", "9", "true", "false", "null", "undefined", "script", "scripts", "main", "app", "web", "mobile",
      "public", "resources", "common", "global", "site", "default", "url", "ref", "q"};

}  // namespace

// The literal runs of a regular expression that every match must contain, as far as a
// simple reading of its top level shows: characters outside groups and classes that carry
// no quantifier. Anything unclear ends the run. No runs at all for a top-level alternation.
std::vector<std::string> regex_literal_runs(std::string_view regex) {
  std::vector<std::string> runs;
  std::string run;
  auto end_run = [&] {
    if (!run.empty()) runs.push_back(std::move(run));
    run.clear();
  };
  auto quantified = [&](std::size_t next) {
    return next < regex.size() && (regex[next] == '*' || regex[next] == '+' || regex[next] == '?' || regex[next] == '{');
  };
  // Past a quantifier ("*", "+", "?", "{2,15}", each maybe followed by a lazy "?") at `at`.
  auto skip_quantifier = [&](std::size_t at) {
    if (at >= regex.size()) return at;
    if (regex[at] == '{') {
      std::size_t close = regex.find('}', at);
      at = close == std::string_view::npos ? regex.size() : close + 1;
    } else if (regex[at] == '*' || regex[at] == '+' || regex[at] == '?') {
      ++at;
    } else {
      return at;
    }
    return at < regex.size() && regex[at] == '?' ? at + 1 : at;
  };
  std::size_t i = 0;
  while (i < regex.size()) {
    char c = regex[i];
    if (c == '|') return {};
    if (c == '(' || c == '[') {
      // Skip the group or class whole.
      int depth = 0;
      bool in_class = false;
      for (; i < regex.size(); ++i) {
        char d = regex[i];
        if (d == '\\') {
          ++i;
          continue;
        }
        if (in_class) {
          if (d == ']') in_class = false;
          if (depth == 0 && !in_class) break;
          continue;
        }
        if (d == '[') {
          in_class = true;
          if (i + 1 < regex.size() && regex[i + 1] == ']') ++i;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')') {
          if (--depth == 0) break;
        }
      }
      i = skip_quantifier(i + 1);
      end_run();
      continue;
    }
    char literal = 0;
    std::size_t next = i + 1;
    if (c == '\\') {
      if (i + 1 >= regex.size()) return {};
      char escaped = regex[i + 1];
      next = i + 2;
      bool word = (escaped >= 'a' && escaped <= 'z') || (escaped >= 'A' && escaped <= 'Z') || (escaped >= '0' && escaped <= '9');
      if (!word) literal = escaped;
    } else if (c != '.' && c != '^' && c != '$' && c != '*' && c != '+' && c != '?' && c != '{' && c != '}' && c != ')' &&
               c != ']') {
      literal = c;
    }
    if (literal == 0 || quantified(next)) {
      end_run();
      i = skip_quantifier(next);
      continue;
    }
    run.push_back(literal);
    i = next;
  }
  end_run();
  return runs;
}

// Tokens that a matching address must hold whole: bounded on both sides by characters
// that cannot be part of a token (or by an anchor), never by a wildcard.
void add_whole_tokens(const ParsedFilter& filter, std::vector<std::uint64_t>& tokens) {
  if (filter.regex) {
    for (const std::string& run : regex_literal_runs(filter.pattern)) add_whole_tokens(run, false, false, tokens);
    return;
  }
  add_whole_tokens(filter.pattern, filter.host_anchor || filter.left_anchor, filter.right_anchor, tokens);
}

const std::unordered_set<std::uint64_t>& common_token_hashes() {
  static const std::unordered_set<std::uint64_t> hashes = [] {
    std::unordered_set<std::uint64_t> set;
    for (std::string_view token : kCommonAddressTokens) set.insert(hash_lower(token));
    return set;
  }();
  return hashes;
}

}  // namespace orbitnest::filters
