/*
 * Tests the client side of the protocol, partly on encoded text and mostly over loopback against a
 * scripted peer. Each script plays the server for a connection, and many end in a read_frame()
 * that keeps the connection open until the client leaves. The client is declared after the peer,
 * so it is destroyed first and that last read can end.
 */
#include "platform/websocket/websocket.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/websocket_test_peer.h"

namespace orbitnest {
namespace {

using testing::PeerConnection;
using testing::PeerFrame;
using testing::ScriptedWebSocketPeer;
using testing::server_frame;
using namespace std::literals;

constexpr websocket::MaskingKey kKey{0x37, 0x91, 0xA4, 0x5B};
// 67108864 bytes, the number the oversized-frame test expects in its message.
constexpr std::size_t kCap = 64 * 1024 * 1024;

websocket::Connection connect_to(const ScriptedWebSocketPeer& peer) {
  auto connection = websocket::Connection::connect("127.0.0.1", peer.port());
  // An EXPECT, because gtest's ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(connection.has_value()) << connection.error();
  return std::move(connection).value();
}

TEST(WebSocketFrameTest, ClientFramesTakeTheLengthFormOfTheirSizeAndAreMasked) {
  // form is the width of the length field in bits. header_bytes includes the 4-byte mask: 2 + 4 =
  // 6, 2 + 2 + 4 = 8 and 2 + 8 + 4 = 14.
  struct Case {
    std::size_t length;
    int form;
    std::size_t header_bytes;
  };
  // The lengths sit on both sides of each switch: 125 to 126 and 65535 to 65536.
  const std::vector<Case> cases = {
      {0, 7, 6}, {125, 7, 6}, {126, 16, 8}, {65535, 16, 8}, {65536, 64, 14}};
  for (const auto& c : cases) {
    std::string payload(c.length, '\0');
    // The values wrap at 256, and since 7 is odd, any 256 bytes in a row contain every byte value,
    // zero and those above 127 included.
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>(i * 7);
    const std::string frame =
        websocket::encode_client_frame(websocket::opcode::kText, payload, kKey);
    ASSERT_EQ(frame.size(), c.header_bytes + c.length) << c.length;
    // Cast first, because a signed char would make 0x81 negative and the comparison false.
    EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x81);
    const unsigned code = static_cast<unsigned char>(frame[1]);
    EXPECT_EQ(code & 0x80, 0x80u) << "mask bit";
    // The low seven bits hold the length itself up to 125. 126 and 127 announce a 16-bit and a
    // 64-bit length.
    EXPECT_EQ(code & 0x7F, c.form == 7 ? c.length : c.form == 16 ? 126u : 127u);
    EXPECT_EQ(frame.substr(c.header_bytes - 4, 4), "\x37\x91\xA4\x5B");

    // The peer decodes what was sent on the wire back to the payload.
    PeerFrame received;
    ScriptedWebSocketPeer peer(
        [&](PeerConnection& conn) { received = conn.read_frame().value_or(PeerFrame{}); });
    auto client = connect_to(peer);
    ASSERT_TRUE(client.send_frame(websocket::opcode::kText, payload, kKey).has_value());
    // The script fills the received frame while the test runs on, so the test waits for the
    // connection to be served before looking at it.
    while (peer.connections_served() == 0)
      std::this_thread::yield();
    EXPECT_EQ(received.length_form, c.form) << c.length;
    EXPECT_EQ(received.declared_length, c.length);
    EXPECT_TRUE(received.masked);
    EXPECT_EQ(received.payload, payload);
  }
}

TEST(WebSocketFrameTest, HandshakeRequestIsTheExactUpgradeText) {
  EXPECT_EQ(websocket::handshake_request("/devtools/page/AB?x=1", "127.0.0.1", 9222,
                                         "b3JiaXRuZXN0LWNkcC13cw=="),
            "GET /devtools/page/AB?x=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:9222\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Key: b3JiaXRuZXN0LWNkcC13cw==\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "\r\n");
}

TEST(WebSocketConnectionTest, HandshakeReplyIsReadUpToItsLimitAndNoFurther) {
  const std::string status = "HTTP/1.1 101 Switching Protocols\r\nX-Fill: ";
  // The 4 subtracted bytes are the closing blank line, so the header ends exactly at the limit.
  const std::string exactly_8192 = status + std::string(8192 - status.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(exactly_8192.size(), 8192u);
  // then_close makes the peer hang up after its reply; otherwise it stays connected, so the end
  // must come from the limit or the blank line.
  struct Case {
    std::string reply;
    bool then_close;
    websocket::HandshakeEnd end;
    std::size_t header_size;
  };
  // A reply that is too large reports 8193 bytes: the limit plus the one byte that shows it was
  // passed.
  const std::vector<Case> cases = {
      {exactly_8192 + server_frame(1, "after"), false, websocket::HandshakeEnd::kComplete, 8192},
      {std::string(8193, 'a'), false, websocket::HandshakeEnd::kTooLarge, 8193},
      // The limit holds even when the byte past it would end the header.
      {"X" + exactly_8192, false, websocket::HandshakeEnd::kTooLarge, 8193},
      {"HTTP/1.1 101\r\n", true, websocket::HandshakeEnd::kClosedByPeer, 14},
  };
  for (const auto& c : cases) {
    ScriptedWebSocketPeer peer([&](PeerConnection& conn) {
      conn.read_request_header();
      conn.send(c.reply);
      if (c.then_close)
        conn.close();
      else
        conn.read_frame();  // stay until the client leaves
    });
    auto client = connect_to(peer);
    ASSERT_TRUE(client.write_all(websocket::handshake_request("/", "127.0.0.1", peer.port(), "k"))
                    .has_value());
    auto reply = client.read_handshake_reply(8192);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->end, c.end);
    EXPECT_EQ(reply->header.size(), c.header_size);
    if (c.end == websocket::HandshakeEnd::kComplete) {
      // Nothing after the header was consumed: the first frame is still whole.
      auto frame = client.read_frame(kCap);
      ASSERT_TRUE(frame.has_value()) << frame.error();
      EXPECT_EQ(frame->payload, "after");
    }
  }
}

TEST(WebSocketConnectionTest, ReadsEveryLengthFormAndMaskedServerFrames) {
  const std::vector<std::size_t> lengths = {0, 125, 126, 65535, 65536, 300000};
  ScriptedWebSocketPeer peer([&](PeerConnection& conn) {
    for (auto length : lengths)
      conn.send(server_frame(1, std::string(length, 'x')));
    // The sv literal carries its length, so the zero byte that ends the pong is sent too.
    conn.send(
        "\x82\x83\x01\x02\x03\x04"
        "\x61\x62\x63"
        "\x8A\x00"sv);  // masked binary, then a pong
    conn.read_frame();
  });
  auto client = connect_to(peer);
  // Reads in the order sent, so a wrong length in one frame would throw off those after it.
  for (auto length : lengths) {
    auto frame = client.read_frame(kCap);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    EXPECT_TRUE(frame->fin);
    EXPECT_EQ(frame->payload.size(), length);
  }
  auto masked = client.read_frame(kCap);
  ASSERT_TRUE(masked.has_value());
  EXPECT_EQ(masked->opcode, websocket::opcode::kBinary);
  // The key 01 02 03 04 turns 61 62 63 into 60 60 60, so a payload left masked would read "abc".
  EXPECT_EQ(masked->payload, std::string("\x60\x60\x60"));
  auto pong = client.read_frame(kCap);
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(pong->opcode, websocket::opcode::kPong);
  EXPECT_TRUE(pong->payload.empty());
}

TEST(WebSocketConnectionTest, OversizedFramesEndedStreamsAndSilenceAreErrors) {
  {
    // A declared length above the cap is refused before the payload is read or allocated.
    ScriptedWebSocketPeer peer([](PeerConnection& conn) {
      // 0x7F announces an eight-byte length. Its third byte, 0x10, stands above five more, which
      // gives 16 * 2^40 = 2^44. The literal has zero bytes and needs the sv suffix to go out
      // whole.
      conn.send("\x81\x7F\x00\x00\x10\x00\x00\x00\x00\x00"sv);  // 2^44 bytes
      conn.read_frame();
    });
    auto client = connect_to(peer);
    auto frame = client.read_frame(kCap);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message(),
              "WebSocket frame of 17592186044416 bytes is over the limit of 67108864 bytes");
  }
  {
    ScriptedWebSocketPeer peer([](PeerConnection& conn) {
      // The frame declares 1000 bytes but only its first 500 are sent, so the header is complete
      // and the stream ends within the payload.
      conn.send(server_frame(1, std::string(1000, 'x')).substr(0, 500));
      conn.close();
    });
    auto client = connect_to(peer);
    auto frame = client.read_frame(kCap);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message(), "WebSocket stream ended inside a frame");
  }
  {
    ScriptedWebSocketPeer peer([](PeerConnection& conn) { conn.read_frame(); });
    auto client = connect_to(peer);
    // The peer sends nothing, so without a timeout this read would have nothing to end it.
    ASSERT_TRUE(client.set_timeouts(std::chrono::milliseconds(200), std::chrono::milliseconds(200))
                    .has_value());
    auto frame = client.read_frame(kCap);
    ASSERT_FALSE(frame.has_value());
    // Error 11 is EAGAIN on Linux, which a socket read returns when its timeout runs out.
    EXPECT_EQ(frame.error().message(), "Resource temporarily unavailable (os error 11)");
  }
}

TEST(WebSocketConnectionTest, ConnectingToAClosedPortFails) {
  // The inner scope obtains a port that was just in use and then destroys the peer, so the connect
  // below finds no listener.
  int port = 0;
  {
    ScriptedWebSocketPeer peer([](PeerConnection&) {});
    port = peer.port();
  }
  auto connection = websocket::Connection::connect("127.0.0.1", static_cast<std::uint16_t>(port));
  ASSERT_FALSE(connection.has_value());
  EXPECT_EQ(connection.error().message(), "Connection refused (os error 111)");
}

}  // namespace
}  // namespace orbitnest
