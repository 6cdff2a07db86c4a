/*
 * Checks the text side of the DevTools port without opening a socket: reading a request, deciding
 * which Host and Origin values may be served, and describing a target to the client. Each function
 * is called directly with literal input, so the tests share nothing.
 */
#include "platform/cef/port/devtools_port_http.h"

#include <string>

#include <gtest/gtest.h>

namespace orbitnest::cef::detail {
namespace {

TEST(DevToolsPortHttp, ReadsARequestsLineAndHeaders) {
  auto request = parse_port_request(
      "GET /devtools/page/AB?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9222\r\nUPGRADE:  WebSocket \r\n"
      "Sec-WebSocket-Key: k==\r\n\r\n");
  ASSERT_TRUE(request) << request.error().to_string();
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->path, "/devtools/page/AB");
  EXPECT_EQ(request->query, "x=1");
  // Names are looked up in lower case however the client wrote them, and the spaces around
  // "WebSocket" do not hide the upgrade.
  EXPECT_EQ(request->header("host"), "127.0.0.1:9222");
  EXPECT_EQ(request->header("sec-websocket-key"), "k==");
  EXPECT_TRUE(request->asks_for_websocket());

  for (const char* bad : {"", "GET\r\n\r\n", "GET /x SMTP\r\n\r\n", "GET x HTTP/1.1\r\n\r\n",
                          "GET /x HTTP/1.1\r\nno colon\r\n\r\n"}) {
    auto refused = parse_port_request(bad);
    EXPECT_FALSE(refused) << bad;
  }
}

TEST(DevToolsPortHttp, AnswersOnlyHostsOfThisMachineAndNoWebPage) {
  // A missing host passes, and so does a numeric address outside the loopback range.
  for (const char* host : {"", "127.0.0.1:9222", "localhost:9222", "LOCALHOST", "[::1]:9222",
                           "192.168.1.4"})
    EXPECT_TRUE(host_is_loopback(host)) << host;
  // The whole host has to match: names that merely begin like an accepted one are refused, as is
  // an unclosed bracket.
  for (const char* host : {"attacker.example:9222", "localhost.example", "[::1", "127.0.0.1.nip.io"})
    EXPECT_FALSE(host_is_loopback(host)) << host;
  EXPECT_TRUE(origin_allowed(""));
  EXPECT_TRUE(origin_allowed("devtools://devtools"));
  // Even a page from the port's own address is refused.
  for (const char* origin : {"http://127.0.0.1:9222", "null", "https://example.com"})
    EXPECT_FALSE(origin_allowed(origin)) << origin;
}

TEST(DevToolsPortHttp, DescribesTargetsAtTheAddressTheClientUsed) {
  const json::Value info = {{"targetId", "T1"}, {"type", "page"}, {"title", "A"},
                            {"url", "http://a.test/"}, {"attached", true}};
  const json::Value described = target_description(info, "localhost:9300");
  EXPECT_EQ(described["webSocketDebuggerUrl"], "ws://localhost:9300/devtools/page/T1");
  EXPECT_EQ(described["id"], "T1");
  EXPECT_EQ(described["url"], "http://a.test/");
  // "%3A" becomes ':', while "%zz" and the cut-off "%4" are not two hex digits and stay as
  // written.
  EXPECT_EQ(percent_decoded("http%3A%2F%2Fa.test%2F?q=%zz%4"), "http://a.test/?q=%zz%4");
}

}  // namespace
}  // namespace orbitnest::cef::detail
