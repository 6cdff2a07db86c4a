#pragma once

// Tokens: the runs of letters and digits that file filters in the engine's index and that are
// looked up for each address. Internal to the filter engine.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/filters/parsed_filter.h"

namespace orbitnest::filters {

// Letters and digits (of the lower-cased text). A percent sign ends a token, so that a
// pattern holding an escape such as "%2Fevent" still has the whole token "2fevent" to be
// filed under.
inline constexpr auto kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  return table;
}();
inline bool is_token_char(unsigned char c) { return kTokenChars[c]; }

inline unsigned char ascii_lower(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Appends the hashes (`hash_lower`) of the tokens that every address the filter matches must
// hold whole.
void add_whole_tokens(const ParsedFilter& filter, std::vector<std::uint64_t>& tokens);

// The literal runs of a regular expression that every match must contain, as far as a simple
// reading of its top level shows.
std::vector<std::string> regex_literal_runs(std::string_view regex);

// Hashes of tokens found in a large share of all addresses.
const std::unordered_set<std::uint64_t>& common_token_hashes();

}  // namespace orbitnest::filters
