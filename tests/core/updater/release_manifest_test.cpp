/*
 * Checks the updater steps that need no network: choosing the feed address, recognising loopback
 * http, parsing and validating a manifest, comparing versions and making a version fit for a file
 * name. Parsing and validation are tested apart because the parser accepts well-formed JSON with
 * empty fields, which validation then judges. Many cases compare exact error texts, so rewording a
 * message breaks them.
 */
#include "core/updater/release_manifest.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace orbitnest::updater {
namespace {

const std::string kDigest(64, 'a');

ReleaseManifest manifest(std::string version, std::string dmg_url, std::string sha256 = kDigest) {
  ReleaseManifest m;
  m.version = std::move(version);
  m.dmg_url = std::move(dmg_url);
  m.sha256 = std::move(sha256);
  m.size_bytes = 10;
  return m;
}

// Sets a variable for one scope, or unsets it for a null value, and puts the old state back at the
// end. The environment belongs to the whole process, so without this a value would leak into later
// tests.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // A later setenv may invalidate the pointer getenv returned, so the old value is copied before
    // anything changes.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Not copied, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  // Empty when the variable was unset, which is undone by unsetenv; a variable set to an empty
  // string is put back with setenv.
  std::optional<std::string> old_;
};

TEST(FeedUrlTest, OverrideThenSettingThenBuiltIn) {
  {
    ScopedEnv env("ORBITNEST_UPDATE_URL", " http://127.0.0.1:9/latest.json ");
    EXPECT_EQ(effective_feed_url("https://setting.example/releases/latest.json"),
              "http://127.0.0.1:9/latest.json");
  }
  {
    // A blank override counts as absent, so the choice falls to the setting and, when that is
    // blank too, to the built-in address.
    ScopedEnv env("ORBITNEST_UPDATE_URL", "   ");
    EXPECT_EQ(effective_feed_url(" https://setting.example/x.json "), "https://setting.example/x.json");
    EXPECT_EQ(effective_feed_url("  "), kBuiltInFeedUrl);
  }
  {
    ScopedEnv env("ORBITNEST_UPDATE_URL", "\xFF\xFE");
    EXPECT_EQ(effective_feed_url(""), kBuiltInFeedUrl);
  }
  ScopedEnv env("ORBITNEST_UPDATE_URL", nullptr);
  EXPECT_EQ(effective_feed_url(""), kBuiltInFeedUrl);
  EXPECT_TRUE(std::string_view(kBuiltInFeedUrl).starts_with("https://"));
  EXPECT_TRUE(std::string_view(kBuiltInFeedUrl).ends_with("/releases/latest.json"));
  EXPECT_EQ(updater_user_agent(), "orbitnest/0.1.0");
}

TEST(FeedUrlTest, LoopbackHttp) {
  for (const char* yes : {"http://127.0.0.1/x", " http://localhost:8080/latest.json ", "http://[::1]:5/",
                          "HTTP://LOCALHOST/"}) {
    EXPECT_TRUE(is_loopback_http_url(yes)) << yes;
  }
  for (const char* no : {"https://127.0.0.1/", "http://127.0.0.2/", "http://example.com/", "ftp://localhost/",
                         "localhost:8080", "http://localhost.example/", ""}) {
    EXPECT_FALSE(is_loopback_http_url(no)) << no;
  }
}

TEST(ReleaseManifestTest, ParsesRequiredAndOptionalKeys) {
  auto full = parse_release_manifest(R"JSON( {"version": "1.2.0", "dmg_url": "https://u/x.dmg",
      "sha256": "ab", "size_bytes": 52428800, "published_at": "2026-01-01", "notes": ["a", "b"],
      "min_macos": "11.0", "extra": {"ignored": true}} )JSON");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->size_bytes, 52428800u);
  EXPECT_EQ(full->notes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(full->min_macos, "11.0");

  // Required keys may hold empty strings or zero here: the parser checks presence and type and
  // leaves content to validation.
  auto minimal = parse_release_manifest(R"JSON({"version": "1", "dmg_url": "", "sha256": "", "size_bytes": 0})JSON");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_TRUE(minimal->notes.empty());
  EXPECT_EQ(minimal->published_at, "");

  // In turn: no size_bytes, a number as version, a negative size, text after the object, a number
  // among the notes, and no JSON at all. They share one message.
  for (const char* bad : {R"JSON({"version": "1", "dmg_url": "", "sha256": ""})JSON",
                          R"JSON({"version": 1, "dmg_url": "", "sha256": "", "size_bytes": 0})JSON",
                          R"JSON({"version": "1", "dmg_url": "", "sha256": "", "size_bytes": -5})JSON",
                          R"JSON({"version": "1", "dmg_url": "", "sha256": "", "size_bytes": 0} [])JSON",
                          R"JSON({"version": "1", "dmg_url": "", "sha256": "", "size_bytes": 0, "notes": [1]})JSON",
                          "<html>"}) {
    auto parsed = parse_release_manifest(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().message(), "invalid release manifest JSON");
  }
}

// The version is judged before the address: "1.2" with "bad url" gives the version error. Leading
// lower-case v's and outer spaces are tolerated, an upper-case V is not. The loopback flag admits
// http to loopback hosts, but neither http to other hosts nor ftp.
TEST(ReleaseManifestTest, ValidationRulesInOrder) {
  struct Case {
    ReleaseManifest manifest;
    bool allow_loopback;
    const char* error;  // null: valid
  } cases[] = {
      {manifest("1.2.0", "https://u.example/x.dmg"), false, nullptr},
      {manifest(" v1.2.0 ", "https://u.example/x.dmg"), false, nullptr},
      {manifest("vv1.2.0", "https://u.example/x.dmg"), false, nullptr},
      {manifest("V1.2.0", "https://u.example/x.dmg"), false, "invalid release manifest version 'V1.2.0'"},
      {manifest("1.2", "bad url"), false, "invalid release manifest version '1.2'"},
      {manifest("1.2.0", " not a url "), false, "invalid dmg_url ' not a url '"},
      {manifest("1.2.0", "http://127.0.0.1/x.dmg"), true, nullptr},
      {manifest("1.2.0", "http://[::1]:8/x.dmg"), true, nullptr},
      {manifest("1.2.0", "http://127.0.0.1/x.dmg"), false,
       "dmg_url must use https (or loopback http during local verification)"},
      {manifest("1.2.0", "http://example.com/x.dmg"), true,
       "dmg_url must use https (or loopback http during local verification)"},
      {manifest("1.2.0", "ftp://u.example/x.dmg"), true,
       "dmg_url must use https (or loopback http during local verification)"},
      {manifest("1.2.0", "https://u/x", std::string(63, 'a')), false,
       "release manifest sha256 must be a 64-character hex string"},
      {manifest("1.2.0", "https://u/x", std::string(65, 'a')), false,
       "release manifest sha256 must be a 64-character hex string"},
      {manifest("1.2.0", "https://u/x", std::string(63, 'a') + "g"), false,
       "release manifest sha256 must be a 64-character hex string"},
      {manifest("1.2.0", "https://u/x", " " + std::string(64, 'F') + " "), false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest.version + " " + c.manifest.dmg_url + " " + c.manifest.sha256);
    auto result = validate_release_manifest(c.manifest, c.allow_loopback);
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// Build metadata counts here, unlike in SemVer precedence: a version with it outranks the same one
// without. Numeric identifiers compare as numbers, so +10 beats +5, but build5 and build10 compare
// as text, where '5' sorts after '1', so build10 is not newer. A number ranks below a word, and a
// longer list wins when the shared part is equal.
TEST(VersionComparisonTest, Table) {
  struct Case {
    const char* current;
    const char* candidate;
    bool newer;
  } cases[] = {
      {"0.1.0", "0.1.0", false},      {"0.1.0", "0.1.1", true},
      {"0.1.0", "0.2.0-beta", true},  {"0.1.0", "0.1.0-rc.1", false},
      {"0.1.0", "0.1.0+build5", true}, {"0.1.0+build5", "0.1.0", false},
      {"0.1.0+build5", "0.1.0+build10", false}, {"0.1.0+5", "0.1.0+10", true}, {"0.1.0+build.2", "0.1.0+build.2", false},
      {"0.1.0+b.1", "0.1.0+b.1.0", true}, {"0.1.0+2", "0.1.0+alpha", true},
      {"1.0.0-alpha", "1.0.0-alpha.1", true}, {"1.0.0-alpha.beta", "1.0.0-alpha.1", false},
      {"1.0.0-beta.2", "1.0.0-beta.11", true}, {"1.0.0-rc.1", "1.0.0", true},
      {"v0.1.0", " vv0.1.1 ", true},  {"1.10.0", "1.9.9", false},
      {"0.9.9", "1.0.0-alpha", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.candidate);
    auto result = is_newer_version(c.current, c.candidate);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.newer);
  }
  auto bad_current = is_newer_version("x.y", "1.0.0");
  ASSERT_FALSE(bad_current.has_value());
  EXPECT_EQ(bad_current.error().message(), "invalid current version 'x.y'");
  auto bad_candidate = is_newer_version("1.0.0", " V2 ");
  ASSERT_FALSE(bad_candidate.has_value());
  EXPECT_EQ(bad_candidate.error().message(), "invalid candidate version ' V2 '");
}

TEST(VersionTagTest, SafeForFileNames) {
  EXPECT_EQ(sanitize_version_tag("  v1.2.0-beta+7  "), "1.2.0-beta_7");
  EXPECT_EQ(sanitize_version_tag("vv2.0.0"), "2.0.0");
  EXPECT_EQ(sanitize_version_tag("1.0/../x y"), "1.0_.._x_y");
  // Replacement goes by character, not byte: a two-byte and a three-byte character give two
  // underscores, not five.
  EXPECT_EQ(sanitize_version_tag("1.0-\xC3\xA9\xE2\x82\xAC"), "1.0-__");
}

}  // namespace
}  // namespace orbitnest::updater
