/*
 * Tests reading the engine's target list and picking one page from it. The first test parses
 * literal text; the others run a local HTTP server whose answer for /json/list is replaced between
 * calls, so each call must fetch the list anew. Together they separate three kinds of failure: an
 * unreachable endpoint, a list that does not parse, and a list without a usable page of the asked
 * id.
 */
#include "core/cdp/targets.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_test_server.h"

namespace orbitnest::cdp {
namespace {

using testing::HttpTestServer;
using testing::ScriptedResponse;

TEST(CdpTargetsTest, ListingIsReadLenientlyPerMemberButStrictlyAsAWhole) {
  auto targets = parse_targets(R"([
    {"id":"A","type":"page","title":"One","url":"http://127.0.0.1/1",
     "webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/A","faviconUrl":"x"},
    {"id":"B","webSocketDebuggerUrl":null},
    {"id":"C","type":"service_worker"}
  ])");
  ASSERT_TRUE(targets.has_value()) << targets.error();
  ASSERT_EQ(targets->size(), 3u);
  // The unknown faviconUrl member is ignored.
  EXPECT_EQ((*targets)[0], (CdpTarget{"A", "page", "One", "http://127.0.0.1/1",
                                      "ws://127.0.0.1:9222/devtools/page/A"}));
  // A null address and an absent one both read as no address, while absent text members become
  // empty strings.
  EXPECT_EQ((*targets)[1], (CdpTarget{"B", "", "", "", std::nullopt}));
  EXPECT_EQ((*targets)[2].type, "service_worker");

  // In turn: an entry without an id, an object in place of the list, text cut short, and an id
  // that is a number. The id is the one member an entry can't do without, and one bad entry fails
  // the list.
  for (const char* bad : {R"([{"type":"page"}])", R"({"id":"A"})", "[", R"([{"id":7}])"}) {
    auto result = parse_targets(bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error().message(), "failed to parse CDP targets JSON");
    EXPECT_FALSE(result.error().causes().empty());
  }
}

TEST(CdpTargetsTest, ListingFailuresOfTheEndpoint) {
  HttpTestServer server;
  server.on("/json/list", ScriptedResponse::json(R"([{"id":"A","type":"page"}])"));
  auto listed = list_targets(server.port());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_EQ(server.requests().at(0).method, "GET");
  EXPECT_EQ(server.requests().at(0).target, "/json/list");

  server.on("/json/list", ScriptedResponse::text("busy", 500));
  auto status = list_targets(server.port());
  ASSERT_FALSE(status.has_value());
  // Compared through to_string() because that text includes the HTTP status behind the general
  // message.
  EXPECT_EQ(status.error().to_string(), "failed to reach local CDP endpoint: HTTP status 500");

  server.on("/json/list", ScriptedResponse::text("<html>"));
  auto garbage = list_targets(server.port());
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().message(), "failed to parse CDP targets JSON");

  auto slow = ScriptedResponse::json("[]");
  // The body is a valid empty list, so the delay alone makes this call fail; the client must give
  // up before eight seconds have passed.
  slow.delay = std::chrono::seconds(8);
  server.on("/json/list", slow);
  auto timed_out = list_targets(server.port());
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().message(), "failed to reach local CDP endpoint");

  // The port is saved before the server stops, so that the last call goes to an address where
  // nothing answers.
  const auto port = server.port();
  server.stop();
  auto refused = list_targets(port);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "failed to reach local CDP endpoint");
  EXPECT_FALSE(refused.error().causes().empty());
}

TEST(FindPageTargetTest, TheTargetWithTheEnginesIdAndNoOther) {
  // Every target claims the address, the title and a page of someone else; only the id counts,
  // and no page is ever asked anything (the listed addresses lead nowhere).
  HttpTestServer server;
  server.on("/json/list", ScriptedResponse::json(R"([
    {"id":"AB12","type":"page","url":"http://127.0.0.1/a","webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/page/AB12"},
    {"id":"AB1","type":"page","url":"http://127.0.0.1/a","webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/page/AB1"},
    {"id":"W","type":"service_worker","webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/page/W"},
    {"id":"N","type":"page"},
    {"id":"ab12","type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/page/ab12"}
  ])"));
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string id;
    std::string chosen;  // the address, or the error
  };
  // Ids must match whole and with their case: AB is a prefix of two listed ids yet finds nothing,
  // and ab12 is a different page from AB12.
  const std::vector<Case> cases = {
      {"AB1", "ws://127.0.0.1:1/devtools/page/AB1"},
      {"AB12", "ws://127.0.0.1:1/devtools/page/AB12"},
      {"ab12", "ws://127.0.0.1:1/devtools/page/ab12"},
      {"AB", "No browser page target AB on CDP :" + port},
      {"W", "No browser page target W on CDP :" + port},  // not a page
      {"N", "No browser page target N on CDP :" + port},  // no address to drive it by
      {"", "No page target asked for: the tab has no page in the engine"},
  };
  for (const auto& c : cases) {
    auto chosen = find_page_target_ws(server.port(), c.id);
    // Success and failure share one column: the address if a page was found, otherwise the error's
    // message.
    EXPECT_EQ(chosen ? *chosen : chosen.error().message(), c.chosen) << c.id;
  }
  // An empty id asks the endpoint nothing.
  EXPECT_EQ(server.requests().size(), cases.size() - 1);

  server.on("/json/list", ScriptedResponse::text("busy", 503));
  EXPECT_EQ(find_page_target_ws(server.port(), "AB1").error().to_string(),
            "failed to reach local CDP endpoint: HTTP status 503");
}

}  // namespace
}  // namespace orbitnest::cdp
