/*
 * Runs tables of inputs through three URL helpers, which remove tracking parameters, move http to
 * https, and reduce an address to a domain key. The first two give nullopt when the URL is to stay
 * as it is or cannot be handled. The third gives an empty string when the input yields no key.
 */
#include "core/privacy/url_rules.h"

#include <gtest/gtest.h>

namespace orbitnest::privacy {
namespace {

// A nullopt in want means no rewrite, which is not the same as getting an equal string back.
struct Case {
  const char* input;
  std::optional<std::string> want;
};

TEST(StripTrackingParams, RemovesTrackingNamesAndRewritesTheRest) {
  // Once one parameter goes, the remaining query is written anew: a%20b turns into a+b and a bare
  // flag into flag=. The utm_ prefix matches in either letter case, while si must match whole, so
  // sid stays. With no parameter left the question mark goes too.
  const Case cases[] = {
      {"https://shop.example/a?utm_source=x&id=5#top", "https://shop.example/a?id=5#top"},
      {"https://shop.example/a?UTM_Medium=y", "https://shop.example/a"},
      {"https://shop.example/a?utm_=1&keep=2", "https://shop.example/a?keep=2"},
      {"http://shop.example/?gclid=1&fbclid=2&msclkid=3&_hsenc=4&si=5&spm=6&ref_src=7", "http://shop.example/"},
      {"https://shop.example/?x=a%20b&fbclid=1", "https://shop.example/?x=a+b"},
      {"https://shop.example/?flag&fbclid=1", "https://shop.example/?flag="},
      {"https://shop.example/?=empty&gclid=1", "https://shop.example/?=empty"},
      {"https://shop.example/?sid=1&utm_x=2", "https://shop.example/?sid=1"},
      // Nothing removed: the exact encoding stays, so no result.
      {"https://shop.example/?id=5&x=a%20b", std::nullopt},
      {"https://shop.example/", std::nullopt},
      {"https://shop.example/?", std::nullopt},
      {"ftp://files.example/?utm_source=x", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_tracking_params(c.input), c.want) << c.input;
}

TEST(UpgradeToHttps, UpgradesPublicHostsOnly) {
  const Case cases[] = {
      {"http://example.com/a?b#c", "https://example.com/a?b#c"},
      {"http://example.com:8080/", "https://example.com:8080/"},
      {"http://example.com:443/", "https://example.com/"},
      {"http://172.32.0.1/", "https://172.32.0.1/"},
      {"http://172.15.0.1/", "https://172.15.0.1/"},
      {"http://172.example.com/", "https://172.example.com/"},
      {"https://example.com/", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"http://localhost/", std::nullopt},
      {"http://localhost:3000/", std::nullopt},
      {"http://printer.local/", std::nullopt},
      {"http://app.localhost/", std::nullopt},
      {"http://db.internal/", std::nullopt},
      {"http://intranet/", std::nullopt},
      {"http://[::1]/", std::nullopt},
      {"http://[2001:db8::1]/", std::nullopt},
      {"http://0.0.0.0/", std::nullopt},
      {"http://127.0.0.1:8000/", std::nullopt},
      {"http://10.0.0.5/", std::nullopt},
      {"http://192.168.1.1/", std::nullopt},
      {"http://172.16.0.1/", std::nullopt},
      {"http://172.31.9.9/", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(upgrade_to_https(c.input), c.want) << c.input;
}

TEST(NormalizeDomainHost, GivesOneKeyPerSite) {
  struct HostCase {
    const char* input;
    const char* want;
  };
  const HostCase cases[] = {
      {"  https://WWW.Example.com/path?q=1#f  ", "example.com"},
      {"example.com/login", "example.com"},
      {"example.com.", "example.com"},
      {"www.www.example.com", "example.com"},
      {"Example.COM?x#y", "example.com"},
      {"https://sub.example.com:8443/", "sub.example.com"},
      {"about:blank", ""},
      {"example.com:8080", ""},
      {"   ", ""},
      {"", ""},
  };
  for (const HostCase& c : cases) EXPECT_EQ(normalize_domain_host(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace orbitnest::privacy
