// What the browser relies on beyond the shared test data.

#include "platform/url/url.h"

#include <gtest/gtest.h>

namespace orbitnest::url {
namespace {

TEST(UrlTest, UpgradingToHttpsDropsThePortThatBecomesTheDefault) {
  struct Case {
    const char* input;
    const char* upgraded;
  };
  const Case cases[] = {
      {"http://example.com:443/a?b#c", "https://example.com/a?b#c"},
      {"http://example.com/", "https://example.com/"},
      {"http://example.com:8080/", "https://example.com:8080/"},
      {"http://user:pw@example.com:443/", "https://user:pw@example.com/"},
  };
  for (const auto& c : cases) {
    Url url = Url::parse(c.input).value();
    EXPECT_TRUE(url.set_scheme("https")) << c.input;
    EXPECT_EQ(url.href(), c.upgraded) << c.input;
    EXPECT_EQ(url.port_or_default(), url.port().value_or(443)) << c.input;
  }
  // The standard refuses to move between special and other schemes.
  Url url = Url::parse("http://example.com/").value();
  EXPECT_FALSE(url.set_scheme("mailto"));
  EXPECT_EQ(url.href(), "http://example.com/");
}

TEST(UrlTest, QueryPairsSurviveARoundTrip) {
  Url url =
      Url::parse("https://example.com/search?q=a+b%26c&utm_source=x&empty&%C3%A9=%E2%80%A0#top")
          .value();
  auto pairs = url.query_pairs();
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"q", "a b&c"}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"empty", ""}));
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"\xC3\xA9", "\xE2\x80\xA0"}));

  pairs.erase(pairs.begin() + 1);
  url.set_query_pairs(pairs);
  EXPECT_EQ(url.href(), "https://example.com/search?q=a+b%26c&empty=&%C3%A9=%E2%80%A0#top");
  EXPECT_EQ(url.query_pairs(), pairs);

  url.set_query_pairs({});
  EXPECT_EQ(url.href(), "https://example.com/search#top");
  EXPECT_EQ(url.query(), std::nullopt);
  EXPECT_TRUE(url.query_pairs().empty());
}

TEST(UrlTest, QueryAndFragmentCanBeSetAndRemoved) {
  Url url = Url::parse("https://example.com/p").value();
  url.set_query("a b");
  EXPECT_EQ(url.href(), "https://example.com/p?a%20b");
  url.set_query("");
  EXPECT_EQ(url.href(), "https://example.com/p?");
  EXPECT_EQ(url.search(), "");
  url.set_fragment("x y");
  EXPECT_EQ(url.href(), "https://example.com/p?#x%20y");
  url.set_query(std::nullopt);
  url.set_fragment(std::nullopt);
  EXPECT_EQ(url.href(), "https://example.com/p");
}

TEST(UrlTest, HostsComeSerialized) {
  struct Case {
    const char* input;
    const char* host;
    const char* host_and_port;
  };
  const Case cases[] = {
      {"http://[2001:DB8:0:0:0:0:0:1]:8080/", "[2001:db8::1]", "[2001:db8::1]:8080"},
      {"http://[::ffff:192.0.2.1]/", "[::ffff:c000:201]", "[::ffff:c000:201]"},
      {"http://0x7f.1/", "127.0.0.1", "127.0.0.1"},
      {"http://EXAMPLE.com:80/", "example.com", "example.com"},
      {"http://b\xC3\xBC"
       "cher.example/",
       "xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"file:///etc/hosts", "", ""},
  };
  for (const auto& c : cases) {
    Url url = Url::parse(c.input).value();
    EXPECT_EQ(url.host(), c.host) << c.input;
    EXPECT_EQ(url.host_and_port(), c.host_and_port) << c.input;
  }
  EXPECT_EQ(Url::parse("mailto:someone@example.com").value().host(), std::nullopt);
}

TEST(UrlTest, ComponentsOfAFullUrl) {
  Url url = Url::parse("HTTPS://user:pa%20ss@Example.COM:8443/a/./b/../c?x=1#frag").value();
  EXPECT_EQ(url.href(), "https://user:pa%20ss@example.com:8443/a/c?x=1#frag");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.protocol(), "https:");
  EXPECT_EQ(url.username(), "user");
  EXPECT_EQ(url.password(), "pa%20ss");
  EXPECT_TRUE(url.has_credentials());
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.path(), "/a/c");
  EXPECT_EQ(url.query(), "x=1");
  EXPECT_EQ(url.fragment(), "frag");
  EXPECT_EQ(url.origin(), "https://example.com:8443");
  EXPECT_TRUE(url.is_special());
  EXPECT_FALSE(url.has_opaque_path());
}

TEST(UrlTest, RelativeReferencesResolveAgainstTheBase) {
  Url base = Url::parse("https://example.com/dir/page?q#f").value();
  EXPECT_EQ(Url::parse("../up", base).value().href(), "https://example.com/up");
  EXPECT_EQ(Url::parse("?other", base).value().href(), "https://example.com/dir/page?other");
  EXPECT_EQ(Url::parse("//cdn.example/x", base).value().href(), "https://cdn.example/x");
  EXPECT_EQ(Url::parse("#g", "https://example.com/dir/page?q#f").value().href(),
            "https://example.com/dir/page?q#g");
}

TEST(UrlTest, FailuresSayWhy) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"", "invalid URL: relative URL without a base"},
      {"/path", "invalid URL: relative URL without a base"},
      {"http://", "invalid URL: missing host"},
      {"http://exa mple.com/", "invalid URL: invalid domain name"},
      {"http://example.com:99999/", "invalid URL: port out of range"},
      {"http://example.com:8o/", "invalid URL: invalid port"},
      {"http://[1::2::3]/", "invalid URL: invalid IPv6 address"},
      {"http://1.2.3.256/", "invalid URL: invalid IPv4 address"},
      {"sc://a<b/", "invalid URL: invalid host"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(url.error().message(), c.message) << c.input;
    EXPECT_FALSE(Url::can_parse(c.input)) << c.input;
  }
  auto bad_base = Url::parse("x", "not a base");
  ASSERT_FALSE(bad_base);
  EXPECT_EQ(bad_base.error().to_string(),
            "invalid URL: invalid base URL: invalid URL: relative URL without a base");
  EXPECT_TRUE(Url::can_parse("x", "https://example.com/"));
}

TEST(UrlTest, BadBytesNeverBreakTheSerialization) {
  // Ill-formed UTF-8 reads as U+FFFD, as a browser decodes it.
  Url url = Url::parse(std::string("https://example.com/\xFF?\xC3#\x80", 26)).value();
  EXPECT_EQ(url.href(), "https://example.com/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(
      Url::parse(std::string("https://ex\xFF"
                             "ample.com/")));
}

TEST(UrlTest, FormEncodingHelpers) {
  EXPECT_EQ(form_urlencode("a b&c=d*-._~\xC3\xA9"), "a+b%26c%3Dd*-._%7E%C3%A9");
  EXPECT_EQ(percent_decode("%41%zz%4"), "A%zz%4");
  EXPECT_EQ(domain_to_ascii("B\xC3\xBC"
                            "cher.Example")
                .value(),
            "xn--bcher-kva.example");
  EXPECT_EQ(domain_to_ascii("EXAMPLE.com").value(), "example.com");
  EXPECT_FALSE(domain_to_ascii("exa mple.com"));
  EXPECT_FALSE(domain_to_ascii(""));
}

}  // namespace
}  // namespace orbitnest::url
