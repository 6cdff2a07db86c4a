#include "core/cdp/targets.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "tests/support/http_test_server.h"
#include "tests/support/websocket_test_peer.h"

namespace orbitnest::cdp {
namespace {

using testing::HttpTestServer;
using testing::PeerConnection;
using testing::ScriptedResponse;
using testing::ScriptedWebSocketPeer;

TEST(CdpTargetsTest, ListingIsReadLenientlyPerMemberButStrictlyAsAWhole) {
  auto targets = parse_targets(R"([
    {"id":"A","type":"page","title":"One","url":"http://127.0.0.1/1",
     "webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/A","faviconUrl":"x"},
    {"id":"B","webSocketDebuggerUrl":null},
    {"id":"C","type":"service_worker"}
  ])");
  ASSERT_TRUE(targets.has_value()) << targets.error();
  ASSERT_EQ(targets->size(), 3u);
  EXPECT_EQ((*targets)[0], (CdpTarget{"A", "page", "One", "http://127.0.0.1/1",
                                      "ws://127.0.0.1:9222/devtools/page/A"}));
  EXPECT_EQ((*targets)[1], (CdpTarget{"B", "", "", "", std::nullopt}));
  EXPECT_EQ((*targets)[2].type, "service_worker");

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
  EXPECT_EQ(status.error().to_string(), "failed to reach local CDP endpoint: HTTP status 500");

  server.on("/json/list", ScriptedResponse::text("<html>"));
  auto garbage = list_targets(server.port());
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().message(), "failed to parse CDP targets JSON");

  auto slow = ScriptedResponse::json("[]");
  slow.delay = std::chrono::seconds(8);
  server.on("/json/list", slow);
  auto timed_out = list_targets(server.port());
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().message(), "failed to reach local CDP endpoint");

  const auto port = server.port();
  server.stop();
  auto refused = list_targets(port);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "failed to reach local CDP endpoint");
  EXPECT_FALSE(refused.error().causes().empty());
}

// A page target whose probe answers with `tab_id` (or null), on every connection.
std::unique_ptr<ScriptedWebSocketPeer> page_holding(std::optional<std::uint64_t> tab_id) {
  const std::string value = tab_id ? std::to_string(*tab_id) : "null";
  return std::make_unique<ScriptedWebSocketPeer>([value](PeerConnection& conn) {
    conn.accept_handshake();
    if (conn.read_frame())
      conn.send(testing::reply_frame(1, R"({"result":{"type":"number","value":)" + value + "}}"));
    conn.read_frame();
  });
}

struct ListedPage {
  std::string id, url, ws;
};

std::string listing(const std::vector<ListedPage>& pages) {
  json::Value list = json::Value::array();
  for (const auto& p : pages) {
    list.push_back(
        {{"id", p.id}, {"type", "page"}, {"url", p.url}, {"webSocketDebuggerUrl", p.ws}});
  }
  return list.dump();
}

TEST(FindTargetTest, NoPageTargetIsAnError) {
  HttpTestServer server;
  const std::string expected =
      "No active browser page target available on CDP :" + std::to_string(server.port());
  for (const char* body :
       {"[]", R"([{"id":"W","type":"service_worker","webSocketDebuggerUrl":"ws://x/"}])",
        R"([{"id":"P","type":"page"}])",
        R"([{"id":"P","type":"Page","webSocketDebuggerUrl":"ws://x/"}])"}) {
    server.on("/json/list", ScriptedResponse::json(body));
    auto chosen = find_target_ws_for_tab(server.port(), 5, "http://127.0.0.1/");
    ASSERT_FALSE(chosen.has_value()) << body;
    EXPECT_EQ(chosen.error().message(), expected);
  }
}

TEST(FindTargetTest, ChoosesByTabIdThenExactUrlAndNeverAnUnrelatedPage) {
  auto holds_7 = page_holding(7);
  auto holds_8 = page_holding(8);
  auto loading = page_holding(std::nullopt);
  int gone_port = 0;
  {
    ScriptedWebSocketPeer gone([](PeerConnection&) {});
    gone_port = gone.port();
  }
  const std::string gone_ws = "ws://127.0.0.1:" + std::to_string(gone_port) + "/devtools/page/G";
  const std::string a = "http://127.0.0.1/a", b = "http://127.0.0.1/b";

  HttpTestServer server;
  server.on("/json/list", ScriptedResponse::json(listing({
                              {"G", a, gone_ws},             // unreachable: passed over
                              {"L", b, loading->url("/L")},  // still loading: no tab id yet
                              {"S7", a, holds_7->url("/S7")},
                              {"S8", b, holds_8->url("/S8")},
                          })));
  struct Case {
    std::optional<std::uint64_t> tab;
    std::optional<std::string> hint;
    std::string chosen;  // the path of the chosen address, or the error
  };
  const std::string port = std::to_string(server.port());
  const std::vector<Case> cases = {
      {7, std::nullopt, "/S7"},
      {8, a, "/S8"},  // the hint orders the probe, the id decides
      {9, b, "/L"},   // no page holds 9: the first with the URL
      {std::nullopt, b, "/L"},
      {std::nullopt, std::nullopt, "/devtools/page/G"},  // nothing asked: the first page target
      {std::nullopt, "http://127.0.0.1/c", "/devtools/page/G"},
      {9, std::nullopt, "No browser page target holds tab 9 on CDP :" + port},
      {9, "http://127.0.0.1/c",
       "No browser page target holds tab 9 or shows http://127.0.0.1/c on CDP :" + port},
  };
  for (const auto& c : cases) {
    auto chosen = find_target_ws_for_tab(
        server.port(), c.tab, c.hint ? std::optional<std::string_view>(*c.hint) : std::nullopt);
    const std::string got =
        chosen ? chosen->substr(chosen->find("/", 5)) : chosen.error().message();
    EXPECT_EQ(got, c.chosen) << (c.tab ? std::to_string(*c.tab) : "-") << " "
                             << c.hint.value_or("-");
  }
}

}  // namespace
}  // namespace orbitnest::cdp
