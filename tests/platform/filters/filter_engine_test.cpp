/*
 * Takes filter lines from text to verdict: they are gathered in a FilterSet, built into a const
 * Engine held by shared pointer, and asked about one Request at a time. A table pins what a single
 * filter does to a single address, and the tests after it cover exceptions, list text, host
 * parsing, costly patterns and use from several threads. Small helpers fill in a default page,
 * type and method, so that a case spells out only what its verdict depends on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/filters/filters.h"

namespace orbitnest::filters {
namespace {

// Does not check whether a line was taken. A filter with an unsupported option therefore shows up
// only as a request that is not blocked, which is what the skip cases in the table expect.
std::shared_ptr<const Engine> engine_of(std::initializer_list<std::string_view> lines) {
  FilterSet set;
  for (std::string_view line : lines) set.add_filter(line);
  return Engine::build(std::move(set));
}

// The default source is a page on another site than tracker.net, so the third-party cases need to
// name a source only when they want a first-party request.
CheckResult check(const Engine& engine, std::string_view url, std::string_view source = "https://page.example/",
                  std::string_view type = "script", std::string_view method = "GET") {
  auto request = Request::make(url, source, type, method);
  EXPECT_TRUE(request.has_value()) << url;
  // EXPECT_TRUE records a failure but carries on, so this return is what keeps an empty optional
  // from being dereferenced below.
  if (!request.has_value()) return {};
  return engine.check(*request);
}

bool blocks(std::initializer_list<std::string_view> lines, std::string_view url,
            std::string_view source = "https://page.example/", std::string_view type = "script") {
  // The temporary shared pointer lives until the end of this full expression, which keeps the
  // engine alive while check holds a reference to it. Only the final verdict is returned, so an
  // overridden block and a plain miss look the same here.
  return check(*engine_of(lines), url, source, type).matched;
}

// The last two fields have defaults and are filled by position. A row that needs another type must
// therefore spell out the source as well, as the "image" and "xhr" rows do by repeating the
// default page.
struct Case {
  const char* name;
  const char* filter;
  const char* url;
  bool blocked;
  const char* source = "https://page.example/";
  const char* type = "script";
};

// Each filter alone against one request.
const Case kPatternCases[] = {
    {"HostAnchorMatchesHost", "||ads.example.com^", "https://ads.example.com/x.js", true},
    {"HostAnchorMatchesSubdomain", "||example.com^", "https://cdn.example.com/x.js", true},
    {"HostAnchorNeedsLabelStart", "||ample.com^", "https://example.com/x.js", false},
    {"HostAnchorSeparatorRefusesLongerHost", "||example.com^", "https://example.com.evil.net/", false},
    {"HostAnchorWithoutSeparatorIsAPrefix", "||example.com", "https://example.com.evil.net/", true},
    {"HostAnchorOnlyInHost", "||example.com^", "https://other.net/?u=https://example.com/", false},
    {"HostAnchorWithPort", "||example.com^", "http://example.com:8080/a", true},
    {"HostAnchorWithPath", "||example.com/ads/", "https://www.example.com/ads/1.png", true},
    {"HostAnchorWithPathElsewhere", "||example.com/ads/", "https://www.example.com/x/ads/1.png", false},
    {"HostAnchorWithWildcard", "||cdn*.example.com^", "https://cdn7.example.com/a", true},
    {"StartAnchor", "|https://ads.", "https://ads.site.org/", true},
    {"StartAnchorMisses", "|https://ads.", "https://x.ads.site.org/", false},
    {"EndAnchor", ".gif|", "https://site.org/a.gif", true},
    {"EndAnchorMisses", ".gif|", "https://site.org/a.gif?x", false},
    {"EndAnchorAfterWildcard", "/ads/*.gif|", "https://site.org/ads/a/b.gif", true},
    {"SeparatorMatchesEnd", "/banner^", "https://site.org/banner", true},
    {"SeparatorMatchesQuery", "/banner^", "https://site.org/banner?x=1", true},
    // Addresses of every length end where they end, short ones included.
    {"SeparatorMatchesEndOfShortAddress", "|http://r.i.ua^", "http://r.i.ua", true},
    {"TokenAtEndOfShortAddress", "/ua^$image", "http://r.i/ua", true, "https://page.example/", "image"},
    {"SeparatorRefusesLetter", "/banner^", "https://site.org/bannerx", false},
    {"SeparatorRefusesDotDashUnderscorePercent", "/banner^", "https://site.org/banner.js", false},
    {"WildcardSpansPath", "/ads/*/banner", "https://site.org/ads/a/b/banner", true},
    {"WildcardsInOrder", "a*b*c", "https://site.org/c/b/a", false},
    {"PlainSubstring", "-ad-banner.", "https://site.org/top-ad-banner.png", true},
    {"CaseInsensitiveByDefault", "/Banner/", "https://site.org/BANNER/x", true},
    {"MatchCase", "/Banner/$match-case", "https://site.org/banner/x", false},
    {"MatchCaseHit", "/Banner/$match-case", "https://site.org/Banner/x", true},
    {"Regex", "/\\/[0-9a-f]{8}\\.js$/", "https://site.org/deadbeef.js", true},
    {"RegexMisses", "/\\/[0-9a-f]{8}\\.js$/", "https://site.org/deadbeefx.js", false},
    {"RegexCaseInsensitive", "/\\/ADS\\//", "https://site.org/ads/x", true},
    {"TypeOption", "/ads/$image", "https://site.org/ads/x", false},
    {"TypeOptionHit", "/ads/$image", "https://site.org/ads/x", true, "https://page.example/", "image"},
    {"NegatedType", "/ads/$~script", "https://site.org/ads/x", false},
    {"NegatedTypeOther", "/ads/$~script", "https://site.org/ads/x", true, "https://page.example/", "xhr"},
    {"XmlHttpRequestIsXhr", "/ads/$xmlhttprequest", "https://site.org/ads/x", true, "https://page.example/", "xhr"},
    {"NoDocumentByDefault", "/ads/", "https://site.org/ads/x", false, "https://page.example/", "document"},
    {"ThirdParty", "||tracker.net^$third-party", "https://tracker.net/t", true},
    {"ThirdPartyFirstPartyRequest", "||tracker.net^$third-party", "https://tracker.net/t", false,
     "https://www.tracker.net/"},
    {"ThirdPartyByRegistrableDomain", "||example.co.uk^$third-party", "https://a.example.co.uk/", false,
     "https://b.example.co.uk/"},
    {"ThirdPartyAcrossPublicSuffix", "||a.co.uk^$third-party", "https://a.co.uk/", true, "https://b.co.uk/"},
    // An address literal is a site of its own, never a registrable domain of its last numbers.
    {"ThirdPartyBetweenAddresses", "||10.0.0.1^$third-party", "http://10.0.0.1/t", true, "http://192.168.0.1/"},
    {"FirstPartySameAddress", "||10.0.0.1^$third-party", "http://10.0.0.1/t", false, "http://10.0.0.1:8080/"},
    {"ThirdPartyBetweenIpv6Addresses", "/t$third-party", "http://[2001:db8::1]/t", true, "http://[2001:db8::2]/"},
    {"FirstParty", "||tracker.net^$~third-party", "https://tracker.net/t", true, "https://tracker.net/"},
    {"FirstPartyMisses", "||tracker.net^$~third-party", "https://tracker.net/t", false},
    {"Domain", "/ads/$domain=page.example", "https://site.org/ads/x", true, "https://sub.page.example/"},
    {"DomainOther", "/ads/$domain=page.example", "https://site.org/ads/x", false, "https://other.example/"},
    {"DomainExcluded", "/ads/$domain=~page.example", "https://site.org/ads/x", false},
    {"DomainExcludedSubdomain", "/ads/$domain=page.example|~sub.page.example", "https://site.org/ads/x", false,
     "https://sub.page.example/"},
    {"DomainEntity", "/ads/$domain=page.*", "https://site.org/ads/x", true, "https://www.page.co.uk/"},
    {"DomainOnlyFilter", "$script,domain=page.example", "https://site.org/any.js", true},
    {"MethodGet", "/ads/$method=post", "https://site.org/ads/x", false},
    {"Redirect", "/ads/$redirect=noop.js", "https://site.org/ads/x", true},
    {"Rewrite", "/ads/$rewrite=abp-resource:blank-js", "https://site.org/ads/x", true},
    {"UnsupportedOptionSkipsFilter", "/ads/$popup", "https://site.org/ads/x", false},
    {"UnknownOptionSkipsFilter", "/ads/$frobnicate", "https://site.org/ads/x", false},
    {"CsbSkipsFilter", "/ads/$csp=script-src 'self'", "https://site.org/ads/x", false},
    {"CosmeticRuleSkipped", "example.com##.ad", "https://example.com/##.ad", false},
    {"CommentSkipped", "! /ads/", "https://site.org/ads/x", false},
};

TEST(FilterEngine, DecidesEachFilterKind) {
  for (const Case& c : kPatternCases) {
    // Puts the row's name on each failure inside the loop, including one raised in check when the
    // address does not parse.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blocks({c.filter}, c.url, c.source, c.type), c.blocked) << c.filter << " on " << c.url;
  }
}

// A result carries both sides of the decision: the blocking filter that hit and the exception that
// overrode it. An unmatched result with a filter set was overridden, and one without a filter was
// never hit.
TEST(FilterEngine, ExceptionsOverrideBlocksButNotImportantOnes) {
  auto engine = engine_of({"||ads.example^", "@@||ads.example/allowed/", "||evil.example^$important",
                           "@@||evil.example^"});
  CheckResult plain = check(*engine, "https://ads.example/banner.js");
  EXPECT_TRUE(plain.matched);
  EXPECT_EQ(plain.filter, "||ads.example^");
  EXPECT_FALSE(plain.exception.has_value());

  CheckResult allowed = check(*engine, "https://ads.example/allowed/x.js");
  EXPECT_FALSE(allowed.matched);
  // The blocking filter is still reported when an exception wins, so a caller can show what would
  // have applied.
  EXPECT_EQ(allowed.filter, "||ads.example^");
  EXPECT_EQ(allowed.exception, "@@||ads.example/allowed/");

  // Both an "$important" block and an exception fit this host, and the important one wins.
  EXPECT_TRUE(check(*engine, "https://evil.example/x.js").matched);
  EXPECT_FALSE(check(*engine, "https://quiet.example/x.js").filter.has_value());
}

TEST(FilterEngine, ListTextSkipsWhatItDoesNotSupport) {
  // Four lines count as added: the "||ads.example^" block, the "$script,third-party" filter, the
  // exception and the broken regular expression. The header, the title comment, the empty line,
  // the cosmetic rule and the "$popup" filter do not.
  FilterSet set;
  std::size_t added = set.add_list(
      "[Adblock Plus 2.0]\n! Title: test\n\n||ads.example^\r\nsite.example##.banner\n"
      "/popup/$popup\n/ads/$script,third-party\n@@||ads.example/ok/\n/[invalid(/\n");
  EXPECT_EQ(added, 4u);  // the regular expression is taken, then refused when the engine is built
  auto engine = Engine::build(std::move(set));
  // One less than was added, so the count from add_list is only an upper bound on what the engine
  // holds.
  EXPECT_EQ(engine->filter_count(), 3u);
  // This filter's line ends in CR LF. Were the carriage return kept as part of the pattern, the
  // address could not match.
  EXPECT_TRUE(check(*engine, "https://ads.example/a").matched);
}

TEST(FilterEngine, RequestNeedsAHost) {
  // Text that is no address and a scheme with nothing after it both give an empty optional, so
  // callers must test the result before using it.
  EXPECT_FALSE(Request::make("not a url", "", "script", "GET").has_value());
  EXPECT_FALSE(Request::make("https://", "", "script", "GET").has_value());
  // The host comes out in lower case without user name, port or trailing dot, and the method is
  // read regardless of case. A source without a host, such as about:blank, leaves source_host
  // empty but does not fail the request.
  auto request = Request::make("https://User@Ads.Example.COM.:8080/Path", "about:blank", "image", "get");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->host(), "ads.example.com");
  EXPECT_EQ(request->source_host(), "");
  EXPECT_EQ(request->type(), ResourceType::Image);
  EXPECT_TRUE(request->is_get());
  // IPv6 hosts lose their brackets and port, and an unknown type name falls back to Other instead
  // of failing.
  auto ipv6 = Request::make("http://[::1]:80/x", "https://[2001:db8::1]/", "weird", "GET");
  ASSERT_TRUE(ipv6.has_value());
  EXPECT_EQ(ipv6->host(), "::1");
  EXPECT_EQ(ipv6->source_host(), "2001:db8::1");
  EXPECT_EQ(ipv6->type(), ResourceType::Other);
}

TEST(FilterEngine, SourceWithoutHostMakesEveryRequestThirdParty) {
  // An empty source host shares no site with the request, so "$third-party" applies. A "$domain="
  // list finds nothing to compare with, so the filter on the next line stays quiet.
  EXPECT_TRUE(blocks({"||tracker.net^$third-party"}, "https://tracker.net/t", "http://"));
  EXPECT_FALSE(blocks({"/ads/$domain=page.example"}, "https://site.org/ads/x", "http://"));
}

TEST(FilterEngine, HostilePatternsStayFast) {
  // Many wildcards against a long address that almost matches: placing each segment at its
  // leftmost position keeps this linear in practice; a backtracking matcher would not finish.
  std::string filter = "|http";
  for (int i = 0; i < 60; ++i) filter += "*a";
  filter += "*b|";
  // The address holds no "b" at all, so the wildcard filter fails only at its last segment, after
  // all sixty "*a" segments have found a place.
  std::string url = "https://site.org/" + std::string(20000, 'a');
  // The second filter nests one repetition in another, which a backtracking engine would try in
  // exponentially many ways on a long run of "a" with no "c". The third is a literal of a thousand
  // characters that the address does not contain.
  auto engine = engine_of({filter, "/(a+)+c$/", "/" + std::string(1000, 'x') + "/"});
  EXPECT_FALSE(check(*engine, url).matched);
  // One "b" at the end satisfies the final "*b|". The expression still needs a closing "c", so
  // this match can only come from the wildcard filter.
  EXPECT_TRUE(check(*engine, url + "b").matched);
}

TEST(FilterEngine, SharedEngineAnswersFromManyThreads) {
  auto engine = engine_of({"||ads.example^", "@@||ads.example/ok/", "/track/$third-party"});
  // Atomic because all four threads count into it. Each makes 2000 rounds of three checks on the
  // one engine without a lock, 24,000 checks in all.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (!check(*engine, "https://ads.example/a.js").matched) ++wrong;
        if (check(*engine, "https://ads.example/ok/a.js").matched) ++wrong;
        if (!check(*engine, "https://x.net/track/1", "https://page.example/").matched) ++wrong;
      }
    });
  // The threads hold engine and wrong by reference, so they must end before the count is read and
  // before either goes out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace orbitnest::filters
