// The real DevTools peer: Debian's Chromium, headless, one browser for this whole executable.

#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.h"
#include "platform/websocket/websocket.h"
#include "tests/support/headless_chromium.h"

namespace orbitnest {
namespace {

using testing::HeadlessChromium;

TEST(HeadlessChromiumTest, BrowserEndpointAnswersOverOurWebSocket) {
  auto& browser = HeadlessChromium::shared();
  const std::string url = browser.browser_ws_url();
  const std::string prefix = "ws://127.0.0.1:" + std::to_string(browser.port());
  ASSERT_TRUE(url.starts_with(prefix + "/devtools/browser/")) << url;

  auto stream = websocket::Connection::connect("127.0.0.1", browser.port());
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE(stream->set_timeouts(std::chrono::seconds(15), std::chrono::seconds(15)).has_value());
  ASSERT_TRUE(stream->write_all(websocket::handshake_request(url.substr(prefix.size()), "127.0.0.1",
                                                            browser.port(), "b3JiaXRuZXN0LWNkcC13cw=="))
                  .has_value());
  auto reply = stream->read_handshake_reply(8192);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->end, websocket::HandshakeEnd::kComplete);
  EXPECT_TRUE(reply->header.starts_with("HTTP/1.1 101")) << reply->header;
  EXPECT_NE(reply->header.find("nFFmBkM0ewSmeVhmua9QD8jbPLk="), std::string::npos) << reply->header;

  ASSERT_TRUE(stream->send_frame(websocket::opcode::kText,
                                 R"({"id":1,"method":"Browser.getVersion","params":{}})",
                                 {0x37, 0x91, 0xA4, 0x5B})
                  .has_value());
  auto frame = stream->read_frame(64 << 20);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  auto message = json::parse_strict(frame->payload);
  ASSERT_TRUE(message.has_value()) << frame->payload;
  EXPECT_EQ((*message)["id"], 1);
  EXPECT_TRUE((*message)["result"]["product"].get<std::string>().starts_with("Chrome/156."))
      << frame->payload;
}

}  // namespace
}  // namespace orbitnest
