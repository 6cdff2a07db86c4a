/*
 * Checks the parts that turn filters and hosts into hashes and look them up: the literal text of a
 * regular expression, the whole tokens of a filter, the set and the index that hold the hashes,
 * and the hashes of a host's parent domains. What is derived from a filter or host must equal what
 * hash_lower or hash_host gives for the plain text, since lookups compare hashes alone.
 */
#include "platform/filters/tokens.h"

#include <gtest/gtest.h>

#include "platform/filters/flat_index.h"
#include "platform/filters/token_set.h"

namespace orbitnest::filters {
namespace {

using Runs = std::vector<std::string>;

// An optional character ends a run before itself: "ads?\.example" gives "ad" and ".example", as
// the "s" may be absent. Groups and character classes add nothing, and a top-level alternative
// such as "one|two" empties the whole result, because neither word is in every match.
TEST(RegexLiteralRuns, KeepsOnlyTextEveryMatchHolds) {
  struct Case {
    const char* regex;
    Runs want;
  };
  const Case cases[] = {
      {R"((https?:\/\/)104\.154\..{100,})", {"104.154."}},
      {R"(\/[0-9a-f]{32}\/invoke\.js)", {"/", "/invoke.js"}},
      {R"(^https?:\/\/[0-9a-z]{5,}\.com\/.*)", {"http", "://", ".com/"}},
      {R"(ads?\.example)", {"ad", ".example"}},
      {R"(a\d+b\x41c)", {"a", "b", "41c"}},
      {R"(one|two)", {}},
      {R"(x(a|b)*y[)\]]+z)", {"x", "y", "z"}},
      {R"(tail\)", {}},  // a dangling escape is no expression
  };
  for (const Case& c : cases) EXPECT_EQ(regex_literal_runs(c.regex), c.want) << c.regex;
}

TEST(WholeTokens, OnlyTokensBoundedOnBothSides) {
  auto tokens_of = [](std::string_view line) {
    // Dereferenced without a test, so each line given to this helper must parse.
    ParsedFilter filter = *parse_filter_line(line);
    std::vector<std::uint64_t> tokens;
    add_whole_tokens(filter, tokens);
    return tokens;
  };
  auto h = [](std::string_view token) { return hash_lower(token); };
  EXPECT_EQ(tokens_of("/ads/banner."), (std::vector<std::uint64_t>{h("ads"), h("banner")}));
  // Neither token is bounded outside: the pattern also fits inside "loads/banners", where the
  // whole tokens are different ones.
  EXPECT_EQ(tokens_of("ads/banner"), std::vector<std::uint64_t>{});
  EXPECT_EQ(tokens_of("||Example.com^"), (std::vector<std::uint64_t>{h("example"), h("com")}));
  // The anchor bounds "https" on the left and the colon on the right, while "x" and "y" each touch
  // the wildcard and could be part of longer tokens.
  EXPECT_EQ(tokens_of("|https://x*y/"), (std::vector<std::uint64_t>{h("https")}));
  // The percent sign bounds tokens, so "2fevent" counts as one. The closing "3F" has no right edge
  // and is left out.
  EXPECT_EQ(tokens_of("%2Fevent.gif%3F"), (std::vector<std::uint64_t>{h("2fevent"), h("gif")}));
  EXPECT_EQ(tokens_of("/\\.gsmarena\\.com\\/[0-9]+/"), (std::vector<std::uint64_t>{h("gsmarena"), h("com")}));
}

TEST(TokenSet, KeepsEachTokenOnceInFirstSeenOrder) {
  for (std::uint64_t distinct : {5u, 24u, 25u, 600u}) {
    TokenSet set;
    for (int round = 0; round < 3; ++round)
      for (std::uint64_t token = 1; token <= distinct; ++token) set.insert(token * 0x9e3779b97f4a7c15ull);
    // Three rounds insert the same values. The multiplier is odd, so distinct tokens stay distinct
    // after wrapping at 64 bits and the size must equal their number.
    ASSERT_EQ(set.size(), distinct);
    for (std::uint64_t token = 1; token <= distinct; ++token) {
      EXPECT_EQ(set[token - 1], token * 0x9e3779b97f4a7c15ull);
      EXPECT_TRUE(set.contains(token * 0x9e3779b97f4a7c15ull));
    }
    EXPECT_FALSE(set.contains(12345));
  }
}

TEST(FlatIndex, FindsEveryKeyWithItsNumbersInOrder) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
  for (std::uint32_t i = 0; i < 5000; ++i) entries.emplace_back(hash_lower(std::to_string(i % 1000)), i);
  FlatIndex index;
  index.build(entries);
  for (std::uint32_t key = 0; key < 1000; ++key) {
    auto numbers = index.find(hash_lower(std::to_string(key)));
    ASSERT_EQ(numbers.size(), 5u);
    // Key 7, for example, was entered with 7, 1007, 2007, 3007 and 4007, and must return them in
    // that order.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(numbers[i], key + 1000 * i);
  }
  EXPECT_TRUE(index.find(hash_lower("absent")).empty());
  // An index that was never built answers with an empty range.
  EXPECT_TRUE(FlatIndex().find(1).empty());
}

TEST(HostSuffixHashes, MatchTheHashOfEachParent) {
  std::uint64_t hashes[8];
  // Hashes run from the shortest suffix to the full host and ignore case, and the return value is
  // how many were written.
  ASSERT_EQ(host_suffix_hashes("a.Example.co.uk", hashes, 8), 4u);
  EXPECT_EQ(hashes[0], hash_host("uk"));
  EXPECT_EQ(hashes[1], hash_host("co.uk"));
  EXPECT_EQ(hashes[2], hash_host("example.co.uk"));
  EXPECT_EQ(hashes[3], hash_host("a.example.co.uk"));
  // Three suffixes exist but there is room for two, so the capacity bounds the count.
  EXPECT_EQ(host_suffix_hashes("a.b.c", hashes, 2), 2u);
}

}  // namespace
}  // namespace orbitnest::filters
