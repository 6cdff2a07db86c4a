#pragma once

#include <cstdint>
#include <string_view>

namespace orbitnest::adblock {

// The shield's own rules, always loaded first: 41 whole advertising and tracking hosts and
// 2 tracking paths on hosts that also serve ordinary pages.
extern const std::string_view kBuiltinRules;

// The lines of a rule text that count as rules: not blank and not a "!" comment.
std::uint64_t count_rules(std::string_view text);

}  // namespace orbitnest::adblock
