#include "core/power/domain_pattern.h"

#include <gtest/gtest.h>

namespace orbitnest::power {
namespace {

TEST(DomainPatternTest, DomainPatternsCoverTheDomainAndItsSubdomains) {
  const char* patterns[] = {"example.com",   "www.example.com",      "*.example.com",
                            "https://example.com/", "EXAMPLE.com", " http://www.Example.com/ ",
                            "http://https://example.com//"};
  const char* matching[] = {"https://example.com/", "http://www.example.com/a?b#c",
                            "https://shop.example.com:8443/x", "https://WWW.EXAMPLE.COM"};
  const char* other[] = {"https://myexample.com/", "https://example.com.evil.net/",
                         "https://example.org/", "about:blank", "not a url"};
  for (const char* pattern : patterns) {
    for (const char* url : matching) {
      SCOPED_TRACE(std::string(pattern) + " on " + url);
      EXPECT_TRUE(domain_matches_pattern(url, pattern));
    }
    for (const char* url : other) {
      SCOPED_TRACE(std::string(pattern) + " on " + url);
      EXPECT_FALSE(domain_matches_pattern(url, pattern));
    }
  }
}

TEST(DomainPatternTest, SpecialPatterns) {
  struct Case {
    const char* url;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"about:blank", "*", true},
      {"data:text/html,x", " * ", true},
      {"https://any.where/", "*", true},
      {"https://example.com/", "", false},
      {"https://example.com/", "https:///", false},
      {"https://example.com/docs", "example.com/docs", false},
      {"https://example.com:8080/", "example.com:8080", false},
      {"https://example.com/", "*.", false},
      {"https://example.com/", "www.", false},
      {"https://a.b.example.com/", "b.example.com", true},
      {"https://b.example.com/", "a.b.example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.url);
    EXPECT_EQ(domain_matches_pattern(c.url, c.pattern), c.matches);
  }
}

}  // namespace
}  // namespace orbitnest::power
