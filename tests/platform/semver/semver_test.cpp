#include "platform/semver/semver.h"

#include <gtest/gtest.h>

namespace orbitnest::semver {
namespace {

TEST(SemverParseTest, ReadsAllParts) {
  auto version = parse("1.22.333-rc.1.x-y+build.007");
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 22u);
  EXPECT_EQ(version->patch, 333u);
  EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version->build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(to_string(*version), "1.22.333-rc.1.x-y+build.007");
}

TEST(SemverParseTest, RefusesMalformedVersions) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "01.2.3", "1.02.3",
                           "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", "1.2.x",
                           "1.2.3-é", "18446744073709551616.0.0", "-1.2.3", "1..3"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text).has_value());
  }
  EXPECT_TRUE(parse("18446744073709551615.0.0").has_value());
  EXPECT_TRUE(parse("1.2.3-0.a+0001").has_value());
}

TEST(SemverCompareTest, FollowsPrecedenceOrder) {
  // Each version ranks strictly below the next one (the order of the semver 2.0.0 text).
  const char* ordered[] = {"0.9.99",        "1.0.0-alpha",      "1.0.0-alpha.1",
                           "1.0.0-alpha.beta", "1.0.0-beta",    "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",         "1.1.0",            "1.10.0",
                           "2.0.0"};
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      SCOPED_TRACE(std::string(ordered[i]) + " vs " + ordered[j]);
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare_precedence(parse(ordered[i]).value(), parse(ordered[j]).value()), expected);
    }
  }
}

TEST(SemverCompareTest, IgnoresBuildMetadataForPrecedence) {
  EXPECT_EQ(compare_precedence(parse("1.0.0+a").value(), parse("1.0.0+b").value()), 0);
  EXPECT_EQ(compare_identifiers({"a"}, {"b"}), -1);
  EXPECT_EQ(compare_identifiers({"007"}, {"10"}), -1);
  EXPECT_EQ(compare_identifiers({"99999999999999999999999"}, {"alpha"}), -1);
  EXPECT_EQ(compare_identifiers({}, {}), 0);
}

}  // namespace
}  // namespace orbitnest::semver
