/*
 * Decides whether an address fits a pattern by cutting the pattern at "*" and placing the segments
 * from left to right. pattern_matches picks the possible starts from the anchors: the labels of
 * the host, offset 0, or the first place where the opening segment fits. match_from fixes that
 * segment there and has find_segment place the later ones, none before the end of its predecessor.
 * A right-anchored last segment after a "*" goes to segment_ends_text instead, which works back
 * from the end of the text.
 */
#include "platform/filters/pattern_match.h"

#include <string.h>

namespace orbitnest::filters {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Matches one segment (no "*") at `at`; gives the end of the match or npos.
std::size_t match_segment_at(std::string_view text, std::size_t at, std::string_view segment) {
  for (char expected : segment) {
    if (expected == '^') {
      // At the end of the text "^" consumes nothing, so several in a row can all match there.
      if (at == text.size()) continue;
      if (!is_separator(static_cast<unsigned char>(text[at]))) return npos;
      ++at;
    } else {
      if (at >= text.size() || text[at] != expected) return npos;
      ++at;
    }
  }
  return at;
}

std::size_t find_literal(std::string_view text, std::size_t from, std::string_view literal) {
  // Keeps the unsigned subtraction below from wrapping round.
  if (from > text.size()) return npos;
  const void* found = memmem(text.data() + from, text.size() - from, literal.data(), literal.size());
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : npos;
}

// The leftmost position at or after `from` where the segment matches, or npos.
std::size_t find_segment(std::string_view text, std::size_t from, std::string_view segment) {
  // Only the part before the first "^" can be searched for as bytes; each hit is then checked
  // against the whole segment.
  std::string_view literal = segment.substr(0, segment.find('^'));
  if (literal.empty()) {
    // The bound includes text.size(), since a segment made only of "^" can still match at the very
    // end.
    for (std::size_t at = from; at <= text.size(); ++at)
      if (match_segment_at(text, at, segment) != npos) return at;
    return npos;
  }
  for (std::size_t at = find_literal(text, from, literal); at != npos; at = find_literal(text, at + 1, literal))
    if (match_segment_at(text, at, segment) != npos) return at;
  return npos;
}

// Whether the segment can match from at least `from` so that it ends exactly at the end. Only
// trailing "^" can match nothing (at the end), so the candidates are few.
bool segment_ends_text(std::string_view text, std::size_t from, std::string_view segment) {
  std::size_t trailing_carets = 0;
  while (trailing_carets < segment.size() && segment[segment.size() - 1 - trailing_carets] == '^') ++trailing_carets;
  // Tries each number of carets that may fall past the end. For "ad^" on "x/ad", 0 gives offset 1,
  // where "/" is not "a"; 1 gives offset 2, where "ad" matches and "^" meets the end.
  for (std::size_t zero_width = 0; zero_width <= trailing_carets; ++zero_width) {
    std::size_t consumed = segment.size() - zero_width;
    if (consumed > text.size()) continue;
    std::size_t at = text.size() - consumed;
    if (at >= from && match_segment_at(text, at, segment) == text.size()) return true;
  }
  return false;
}

// The whole pattern with its first segment fixed at `at`.
bool match_from(std::string_view text, std::size_t at, std::string_view pattern, bool right_anchor) {
  std::size_t star = pattern.find('*');
  if (star == npos) {
    std::size_t end = match_segment_at(text, at, pattern);
    return end != npos && (!right_anchor || end == text.size());
  }
  std::size_t position = match_segment_at(text, at, pattern.substr(0, star));
  if (position == npos) return false;
  std::string_view rest = pattern.substr(star + 1);
  for (;;) {
    std::size_t next_star = rest.find('*');
    std::string_view segment = rest.substr(0, next_star);
    if (next_star == npos) {
      // The pattern ends in "*", which takes whatever is left, so the right anchor no longer
      // matters.
      if (segment.empty()) return true;
      if (right_anchor) return segment_ends_text(text, position, segment);
      return find_segment(text, position, segment) != npos;
    }
    if (!segment.empty()) {
      std::size_t found = find_segment(text, position, segment);
      if (found == npos) return false;
      position = match_segment_at(text, found, segment);
    }
    rest = rest.substr(next_star + 1);
  }
}

}  // namespace

bool pattern_matches(std::string_view pattern, Anchors anchors, std::string_view address, std::size_t host_start,
                     std::size_t host_end) {
  if (anchors.host) {
    std::size_t label = host_start;
    for (;;) {
      if (match_from(address, label, pattern, anchors.right)) return true;
      // The search runs over the whole address, so a dot beyond the host, or one that ends it, has
      // to stop the loop.
      std::size_t dot = address.find('.', label);
      if (dot == npos || dot + 1 >= host_end) return false;
      label = dot + 1;
    }
  }
  if (anchors.left) return match_from(address, 0, pattern, anchors.right);

  std::size_t star = pattern.find('*');
  std::string_view first = pattern.substr(0, star);
  // The leftmost hit need not be the one at the end: "js" anchored right must match "js/x.js" by
  // its last two characters.
  if (star == npos && anchors.right) return segment_ends_text(address, 0, first);
  if (first.empty()) return match_from(address, 0, pattern, anchors.right);
  std::size_t found = find_segment(address, 0, first);
  return found != npos && match_from(address, found, pattern, anchors.right);
}

}  // namespace orbitnest::filters
