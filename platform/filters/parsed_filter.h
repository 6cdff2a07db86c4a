#pragma once

// One network filter line taken apart, before it is indexed. Internal to the filter engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filters/filters.h"

namespace orbitnest::filters {

inline constexpr std::uint16_t type_bit(ResourceType type) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(type));
}
inline constexpr std::uint16_t kAllTypes = (1u << (static_cast<unsigned>(ResourceType::Other) + 1)) - 1;
// A filter without type options leaves page navigations alone.
inline constexpr std::uint16_t kDefaultTypes = kAllTypes & ~type_bit(ResourceType::Document);

enum class Party : std::uint8_t { Any, FirstOnly, ThirdOnly };

// The views point into the line that was parsed.
struct ParsedFilter {
  // The line as given, trimmed.
  std::string_view text;
  // Without "@@", anchors and options, in the case it was written. For a regular expression,
  // the expression between the slashes.
  std::string_view pattern;
  bool exception = false;
  bool important = false;
  bool match_case = false;
  bool regex = false;
  bool host_anchor = false;   // "||"
  bool left_anchor = false;   // "|" at the start
  bool right_anchor = false;  // "|" at the end
  std::uint16_t type_mask = kDefaultTypes;
  Party party = Party::Any;
  // Bits of `method_bit`; 0 = every method.
  std::uint8_t method_mask = 0;
  // Site names from $domain=, in the case they were written; "name.*" stands for the name
  // under any public suffix.
  std::vector<std::string_view> include_domains;
  std::vector<std::string_view> exclude_domains;
};

// The bit of an upper-case method name, 0 for unknown ones.
std::uint8_t method_bit(std::string_view upper_case_method);

// None for comments, cosmetic rules, unsupported options and malformed lines. The result
// points into `line`.
std::optional<ParsedFilter> parse_filter_line(std::string_view line);

}  // namespace orbitnest::filters
