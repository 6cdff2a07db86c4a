/*
 * Runs the whole update check against a local HTTP server: the feed address is vetted, the
 * manifest fetched, parsed and validated, and its version compared with the running one. The
 * result has two layers: an error when a step fails, otherwise an optional release that is empty
 * when nothing newer exists. Tests therefore assert the outer layer before they look at the inner
 * one.
 */
#include "core/updater/update_check.h"

#include <gtest/gtest.h>

#include "tests/support/http_test_server.h"

namespace orbitnest::updater {
namespace {

using testing::HttpTestServer;
using testing::ScriptedResponse;

// The arguments are pasted in without JSON escaping, so they must not contain quotes or
// backslashes. The default digest has 64 hex digits and passes validation.
std::string manifest_json(const std::string& version, const std::string& dmg_url,
                          const std::string& digest = std::string(64, 'c')) {
  return R"({"version": ")" + version + R"(", "dmg_url": ")" + dmg_url + R"(", "sha256": ")" + digest +
         R"(", "size_bytes": 52428800, "notes": ["Faster tabs"]})";
}

TEST(UpdateCheckTest, OffersANewerReleaseFromALoopbackFeed) {
  HttpTestServer server;
  server.on("/releases/latest.json", ScriptedResponse::json(manifest_json("0.2.0", server.url("/x.dmg"))));
  auto result = check_for_update(" " + server.url("/releases/latest.json") + " ", kRunningVersion);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The outer value says the check worked, this one that a release is on offer; reading the
  // manifest below needs both.
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->version, "0.2.0");
  EXPECT_EQ((*result)->notes, std::vector<std::string>{"Faster tabs"});
  EXPECT_EQ((*result)->size_bytes, 52428800u);
  const auto requests = server.requests();
  // One check makes one request; the manifest's dmg_url is not fetched.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("user-agent"), "orbitnest/0.1.0");
  EXPECT_EQ(requests[0].path(), "/releases/latest.json");
}

// Having nothing to offer is a success with an empty optional, not an error. "v0.1.0" equals the
// running version once its v is dropped, and "0.1.0-rc.1" ranks below it as a pre-release.
TEST(UpdateCheckTest, SameOrOlderReleaseIsNone) {
  HttpTestServer server;
  server.on_sequence("/latest.json", {ScriptedResponse::json(manifest_json("v0.1.0", server.url("/x.dmg"))),
                                      ScriptedResponse::json(manifest_json("0.1.0-rc.1", server.url("/x.dmg")))});
  for (int i = 0; i < 2; ++i) {
    auto result = check_for_update(server.url("/latest.json"), "0.1.0");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->has_value());
  }
}

TEST(UpdateCheckTest, RefusesFeedsThatAreNeitherHttpsNorLoopback) {
  // The second address shows that a loopback host does not excuse a scheme other than http or
  // https.
  for (const char* feed : {"http://updates.example/latest.json", "ftp://localhost/latest.json"}) {
    auto result = check_for_update(feed, "0.1.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "update feed URL must use https (or loopback http during local verification)");
  }
  auto bad = check_for_update(" not a url ", "0.1.0");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "invalid update feed URL ' not a url '");
}

TEST(UpdateCheckTest, Failures) {
  HttpTestServer server;
  server.on("/missing.json", ScriptedResponse::json("{\"error\": true}", 404));
  server.on("/html.json", ScriptedResponse::text("<html>maintenance</html>"));
  server.on("/binary.json", ScriptedResponse::text("\xFF\xFE{}"));
  // One byte over the limit. The body is blank, so the parser would refuse it with a different
  // message; the expected read error shows that the size check comes first.
  server.on("/huge.json", ScriptedResponse::text(std::string(kMaxFeedBytes + 1, ' ')));
  server.on("/plain-dmg.json", ScriptedResponse::json(manifest_json("0.2.0", "http://updates.example/x.dmg")));
  server.on("/bad-digest.json", ScriptedResponse::json(manifest_json("0.2.0", server.url("/x.dmg"), "xyz")));
  server.on("/bad-version.json", ScriptedResponse::json(manifest_json("V0.2.0", server.url("/x.dmg"))));
  server.on("/dropped.json", ScriptedResponse::dropped());

  struct Case {
    const char* path;
    // A std::string because the last message contains the server's address, which is known only at
    // run time.
    std::string message;
  } cases[] = {
      {"/missing.json", "update server returned HTTP 404"},
      {"/html.json", "invalid release manifest JSON"},
      {"/binary.json", "failed reading update manifest JSON"},
      {"/huge.json", "failed reading update manifest JSON"},
      {"/plain-dmg.json", "dmg_url must use https (or loopback http during local verification)"},
      {"/bad-digest.json", "release manifest sha256 must be a 64-character hex string"},
      {"/bad-version.json", "invalid release manifest version 'V0.2.0'"},
      {"/dropped.json", "failed checking updates at " + server.url("/dropped.json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = check_for_update(server.url(c.path), "0.1.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(UpdateCheckTest, EnvironmentOverrideChoosesTheFeed) {
  HttpTestServer server;
  server.on("/latest.json", ScriptedResponse::json(manifest_json("0.3.0", server.url("/x.dmg"))));
  // The override is needed only while the address is chosen. The result is held in a string of its
  // own, so the variable can be unset before the check runs.
  setenv("ORBITNEST_UPDATE_URL", server.url("/latest.json").c_str(), 1);
  const std::string feed = effective_feed_url("https://configured.example/releases/latest.json");
  unsetenv("ORBITNEST_UPDATE_URL");
  auto result = check_for_update(feed, kRunningVersion);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->version, "0.3.0");
}

}  // namespace
}  // namespace orbitnest::updater
