#include "platform/filters/tokens.h"

#include <gtest/gtest.h>

#include "platform/filters/flat_index.h"

namespace orbitnest::filters {
namespace {

using Runs = std::vector<std::string>;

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
    ParsedFilter filter = *parse_filter_line(line);
    std::vector<std::uint64_t> tokens;
    add_whole_tokens(filter, tokens);
    return tokens;
  };
  auto h = [](std::string_view token) { return hash_lower(token); };
  EXPECT_EQ(tokens_of("/ads/banner."), (std::vector<std::uint64_t>{h("ads"), h("banner")}));
  EXPECT_EQ(tokens_of("ads/banner"), std::vector<std::uint64_t>{});
  EXPECT_EQ(tokens_of("||Example.com^"), (std::vector<std::uint64_t>{h("example"), h("com")}));
  EXPECT_EQ(tokens_of("|https://x*y/"), (std::vector<std::uint64_t>{h("https")}));
  EXPECT_EQ(tokens_of("%2Fevent.gif%3F"), (std::vector<std::uint64_t>{h("2fevent"), h("gif")}));
  EXPECT_EQ(tokens_of("/\\.gsmarena\\.com\\/[0-9]+/"), (std::vector<std::uint64_t>{h("gsmarena"), h("com")}));
}

}  // namespace
}  // namespace orbitnest::filters
