// What the settings accept as a proxy, an endpoint, a user agent, a homepage and a search
// template, and what they refuse.

#include "core/config/settings_checks.h"

#include <gtest/gtest.h>

namespace orbitnest::config {
namespace {

// A refusal function gives a true value when it refuses, so EXPECT_FALSE means accepted. Blank
// text is accepted too, because a proxy is optional.
TEST(SettingsChecks, ProxiesNeedAHostAndAPortInRange) {
  for (std::string_view good : {"", "  ", "127.0.0.1:8080", "http://proxy.example:3128",
                                "SOCKS5://127.0.0.1:1080/", "https://[::1]:443", "socks4://h:1",
                                "h:65535"})
    EXPECT_FALSE(proxy_refusal(good)) << good;
  // Ports run from 1 to 65535, so 0 and 65536 fail just outside. "h:8o" ends in a letter, and
  // "[::1:80" lacks its closing bracket.
  for (std::string_view bad : {"127.0.0.1", "h:0", "h:65536", "http://h:99999", "h:", "h:8o",
                               "ftp://h:21", "http://:80", "http://h :80", "[::1:80"})
    EXPECT_TRUE(proxy_refusal(bad)) << bad;
}

TEST(SettingsChecks, EndpointsAndTemplatesAreHttpAddresses) {
  for (std::string_view good : {"", "http://127.0.0.1:11434/v1", "https://api.example/v1/chat"})
    EXPECT_FALSE(endpoint_refusal(good)) << good;
  for (std::string_view bad : {"localhost:11434", "ftp://a.example", "http://", "https://a b/",
                               "http://a.example:0/", "not a url"})
    EXPECT_TRUE(endpoint_refusal(bad)) << bad;
  EXPECT_TRUE(search_template_is_usable("https://w.example/?q={query}"));
  EXPECT_FALSE(search_template_is_usable("w.example/?q={query}"));
  EXPECT_FALSE(search_template_is_usable("javascript:alert(1)"));
}

TEST(SettingsChecks, UserAgentsAndHomepagesAreOneLine) {
  EXPECT_FALSE(user_agent_refusal("Mozilla/5.0 (X11) Thing/1"));
  // A line break inside a user agent would end its header line and begin another one, so the text
  // must stay on one line.
  EXPECT_TRUE(user_agent_refusal("A\r\nX-Evil: 1"));
  EXPECT_FALSE(homepage_refusal(""));
  // Spaces around a homepage are ignored.
  EXPECT_FALSE(homepage_refusal(" https://home.example/ "));
  EXPECT_TRUE(homepage_refusal("two words"));
}

}  // namespace
}  // namespace orbitnest::config
