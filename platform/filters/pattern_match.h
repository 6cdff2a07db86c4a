#pragma once

// Matching of plain filter patterns: literal characters, "*" for any run of characters and
// "^" for one separator character or the end of the address. Internal to the filter engine.
//
// Every segment between wildcards is placed at its leftmost possible position, which is
// optimal for this pattern language, so matching never backtracks beyond trying each label
// start of the host for "||" patterns: the work is bounded by the lengths of the address and
// the pattern, whatever the pattern.

#include <cstddef>
#include <string_view>

namespace orbitnest::filters {

// Anything but a letter, a digit or one of "_-.%".
inline bool is_separator(unsigned char c) {
  bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return !alnum && c != '_' && c != '-' && c != '.' && c != '%';
}

struct Anchors {
  bool host = false;   // "||": starts at a label of the host
  bool left = false;   // "|": starts at the start of the address
  bool right = false;  // "|": ends at the end of the address
};

// `host_start` and `host_end` delimit the host within `address`.
bool pattern_matches(std::string_view pattern, Anchors anchors, std::string_view address, std::size_t host_start,
                     std::size_t host_end);

}  // namespace orbitnest::filters
