/*
 * Feeds fixed strings to is_newtab_uri and compares the yes or no answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/newtab/newtab.h"

namespace orbitnest::newtab {
namespace {

TEST(NewtabUriTest, RecognisesEveryNewtabForm) {
  struct Case {
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"", true},
      {"   \t\n", true},
      {"\u00a0\u3000", true},  // Unicode white space only
      {"ob://newtab", true},
      {"  OB://NEWTAB  ", true},
      {"ob://newtab/", false},
      {"ob://newtabs", false},
      {"about:blank", true},
      {" about:blank ", true},
      {"ABOUT:BLANK", false},
      {"about:blank#x", false},
      {"data:text/html;charset=utf-8;base64,", true},  // the prefix alone, 36 bytes
      {"data:text/html;charset=utf-8;base64,PGh0bWw+", true},
      {"DATA:TEXT/HTML;CHARSET=UTF-8;BASE64,", false},
      {"data:text/html;charset=utf-8;base64", false},
      {"data:text/plain;base64,AAAA", false},
      {"https://example.com", false},
      {"newtab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newtab_uri(c.text), c.expected) << "«" << c.text << "»";
  }
}

}  // namespace
}  // namespace orbitnest::newtab
