/*
 * Checks the DevTools client byte by byte against a scripted WebSocket peer, without a browser. A
 * test gives the peer a script that reads the client's request and sends chosen frames, then
 * connects a `CdpSession` to the peer's address and looks at what the call returns. Handshake
 * tests write the HTTP answer themselves, while call tests go through `peer_with`, which does the
 * handshake first. Scripts store what they receive in locals of the test, so those locals are
 * declared before the peer and read after the exchange that fills them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cdp/session.h"
#include "platform/json/json.h"
#include "tests/support/websocket_test_peer.h"

namespace orbitnest::cdp {
namespace {

using namespace std::literals;
using testing::PeerConnection;
using testing::PeerFrame;
using testing::reply_frame;
using testing::ScriptedWebSocketPeer;
using testing::server_frame;

// These are the frame opcodes of RFC 6455. Continuation frames have opcode 0, which the tests
// below write as a plain number.
constexpr std::uint8_t kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10;

// The text must be valid JSON, because the parse result is unwrapped unchecked.
json::Value params(std::string_view text) {
  return json::parse_strict(text).value();
}

TEST(WsAddressTest, HostPortAndRequestTargetComeFromTheAddress) {
  struct Case {
    std::string address, host;
    std::uint16_t port;
    std::string target;
  };
  // The second address shows three rules at once: a missing port becomes 9222, the query stays in
  // the request target, and the fragment is cut off. A port other than 80, such as 9333, is kept.
  const std::vector<Case> cases = {
      {"ws://127.0.0.1:9333/devtools/page/AB12", "127.0.0.1", 9333, "/devtools/page/AB12"},
      {"ws://localhost/devtools/page/X?a=1&b#frag", "localhost", 9222, "/devtools/page/X?a=1&b"},
      {"ws://127.0.0.1:80/x", "127.0.0.1", 9222, "/x"},  // the scheme's default port is dropped
      {"cdp:/devtools/page/1", "127.0.0.1", 9222, "/devtools/page/1"},  // no host
  };
  for (const auto& c : cases) {
    auto address = parse_ws_address(c.address);
    ASSERT_TRUE(address.has_value()) << c.address << ": " << address.error();
    EXPECT_EQ(address->host, c.host) << c.address;
    EXPECT_EQ(address->port, c.port) << c.address;
    EXPECT_EQ(address->request_target, c.target) << c.address;
  }
  // The message is fixed, so the detail of what was wrong with the address has to travel in the
  // causes.
  auto bad = CdpSession::connect("not an address");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "invalid CDP WebSocket URL");
  EXPECT_FALSE(bad.error().causes().empty());
}

TEST(CdpConnectTest, SendsTheFixedUpgradeRequest) {
  std::string request;
  ScriptedWebSocketPeer peer([&](PeerConnection& conn) {
    request = conn.read_request_header();
    // This answer has no `Sec-WebSocket-Accept` header, and the client must still connect.
    conn.send("HTTP/1.1 101 Switching Protocols\r\n\r\n");
    conn.read_frame();
  });
  {
    // The block ends the session, which lets the peer's `read_frame` return and the connection
    // count as served. Without it the wait below would not end.
    auto session = CdpSession::connect(peer.url("/devtools/page/ABC?x=1#f"));
    ASSERT_TRUE(session.has_value()) << session.error();
    EXPECT_EQ(session->next_message_id(), 1u);
  }
  // The handler fills `request`, so the comparison has to wait until the peer is done with the
  // connection.
  while (peer.connections_served() == 0)
    std::this_thread::yield();
  // The whole request can be compared as one text because the key is a constant. `?x=1` is sent
  // and `#f` is not.
  EXPECT_EQ(request,
            "GET /devtools/page/ABC?x=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(peer.port()) +
                "\r\n"
                "Upgrade: websocket\r\n"
                "Connection: Upgrade\r\n"
                "Sec-WebSocket-Key: b3JiaXRuZXN0LWNkcC13cw==\r\n"
                "Sec-WebSocket-Version: 13\r\n"
                "\r\n");
}

TEST(CdpConnectTest, HandshakeAnswersAreJudgedOnlyByTheirSizeAndA101) {
  const std::string status = "HTTP/1.1 101 Switching Protocols\r\nX-Fill: ";
  // The fill leaves room for the four bytes of the closing blank line, so the header is 8192 bytes
  // in total and just fits. The next case has 42 + 8200 = 8242 bytes and no end of header, so it
  // must fail on size.
  const std::string exactly_8192 = status + std::string(8192 - status.size() - 4, 'a') + "\r\n\r\n";
  struct Case {
    std::string answer;
    bool close_after;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {exactly_8192, false, ""},
      {status + std::string(8200, 'a'), false, "CDP WebSocket handshake header too large"},
      {"HTTP/1.1 200 OK\r\nX-Seen: 101\r\n\r\n", false, ""},  // "101" anywhere will do
      {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: wrong\r\n\r\n", false, ""},
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", false,
       "CDP WebSocket handshake rejected: HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
      {"HTTP/1.1 4\xff\r\n\r\n", false,
       "CDP WebSocket handshake rejected: HTTP/1.1 4\xEF\xBF\xBD\r\n\r\n"},
      {"HTTP/1.1 101", true, "CDP WebSocket closed during handshake"},
  };
  for (const auto& c : cases) {
    ScriptedWebSocketPeer peer([&](PeerConnection& conn) {
      conn.read_request_header();
      conn.send(c.answer);
      // Holding the stream open in the other cases makes sure that their outcome comes from the
      // answer itself and not from a closed connection.
      if (c.close_after)
        conn.close();
      else
        conn.read_frame();
    });
    auto session = CdpSession::connect(peer.url());
    if (c.error.empty()) {
      EXPECT_TRUE(session.has_value()) << c.answer.substr(0, 60) << ": " << session.error();
    } else {
      ASSERT_FALSE(session.has_value()) << c.answer.substr(0, 60);
      EXPECT_EQ(session.error().message(), c.error);
    }
  }

  // Destroying a peer leaves a port number on which nothing listens any more, which is how the
  // refused connection is produced.
  int port = 0;
  {
    ScriptedWebSocketPeer gone([](PeerConnection&) {});
    port = gone.port();
  }
  auto refused = CdpSession::connect("ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "failed to connect to CDP WebSocket 127.0.0.1:" + std::to_string(port));
  // 111 is Linux's number for a refused connection, so this expectation is tied to that platform.
  EXPECT_EQ(refused.error().causes(),
            std::vector<std::string>{"Connection refused (os error 111)"});
}

// A peer that answers the handshake and then plays `script` for the session's requests.
std::unique_ptr<ScriptedWebSocketPeer> peer_with(std::function<void(PeerConnection&)> script) {
  // The script is moved into the handler because the handler outlives this function. What the
  // script captures by reference must in turn outlive the returned peer.
  return std::make_unique<ScriptedWebSocketPeer>(
      [script = std::move(script)](PeerConnection& conn) {
        conn.accept_handshake();
        script(conn);
        conn.read_frame();  // hold the stream open until the client leaves
      });
}

TEST(CdpCallTest, RequestIsOneMaskedCompactTextFrameWithGrowingIds) {
  std::vector<PeerFrame> requests;
  auto peer = peer_with([&](PeerConnection& conn) {
    for (int id = 1; id <= 2; ++id) {
      // The frame is stored before the reply goes out, so once both calls have returned the vector
      // holds both requests.
      requests.push_back(conn.read_frame().value());
      conn.send(reply_frame(id, "{}"));
    }
  });
  auto session = CdpSession::connect(peer->url()).value();
  ASSERT_TRUE(
      session.call("Runtime.evaluate", params(R"({"expression":"1+1","returnByValue":true})"))
          .has_value());
  ASSERT_TRUE(session.call("Page.navigate", params(R"({"url":"http://127.0.0.1/é"})")).has_value());
  EXPECT_EQ(session.next_message_id(), 3u);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(
      requests[0].payload,
      R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"1+1","returnByValue":true}})");
  EXPECT_EQ(requests[1].payload,
            R"({"id":2,"method":"Page.navigate","params":{"url":"http://127.0.0.1/é"}})");
  for (const auto& r : requests) {
    EXPECT_TRUE(r.fin);
    // RFC 6455 requires each frame from a client to be masked.
    EXPECT_TRUE(r.masked);
    EXPECT_EQ(r.opcode, kText);
  }
}

TEST(CdpCallTest, SkipsWhatIsNotItsReplyAndAnswersPings) {
  std::vector<PeerFrame> pongs;
  auto peer = peer_with([&](PeerConnection& conn) {
    conn.read_frame();
    // None of the next frames may end the call: an event without an id, a reply to id 7, text that
    // is no JSON, an id that is the string "1" instead of the number, and a binary frame, although
    // its id matches.
    conn.send(server_frame(kText, R"({"method":"Page.loadEventFired","params":{}})"));
    conn.send(reply_frame(7, R"({"other":true})"));
    conn.send(server_frame(kText, "not json"));
    conn.send(server_frame(kText, R"({"id":"1","result":{"string id":true}})"));
    conn.send(server_frame(kBinary, R"({"id":1,"result":{"binary":true}})"));
    conn.send(server_frame(kPong, "unasked"));
    conn.send(server_frame(kPing, "are you there"));
    // Waiting for the pong here shows that the client answers pings while its call is still
    // pending.
    pongs.push_back(conn.read_frame().value());
    // The reply itself, in three fragments with a ping between them.
    conn.send(server_frame(kText, R"({"id":1,"res)", false));
    // Control frames may come between the fragments of a message. This one must be answered
    // without disturbing the text collected so far, which stops in the middle of the key `result`.
    conn.send(server_frame(kPing, "", true));
    pongs.push_back(conn.read_frame().value());
    conn.send(server_frame(0, R"(ult":{"value":)", false));
    conn.send(server_frame(0, R"("whole"}})", true));
  });
  auto session = CdpSession::connect(peer->url()).value();
  auto result = session.call("Runtime.evaluate", params("{}"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, params(R"({"value":"whole"})"));
  ASSERT_EQ(pongs.size(), 2u);
  EXPECT_EQ(pongs[0].opcode, kPong);
  EXPECT_EQ(pongs[0].payload, "are you there");
  EXPECT_TRUE(pongs[0].masked);
  EXPECT_EQ(pongs[1].opcode, kPong);
  EXPECT_EQ(pongs[1].payload, "");
}

TEST(CdpCallTest, DamagedTextInAReplyBecomesReplacementCharacters) {
  // The first literal is in two parts because a hex escape takes in the hex digits after it, so
  // `\xffb` would be read as one escape. The raw strings send the backslash escapes as they stand,
  // for the client's JSON parser to resolve.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xff" "b", "a\uFFFDb"},           // a byte that is no UTF-8
      {"a\xe2\x9c", "a\uFFFD"},            // a sequence cut short
      {R"(a\ud800b)", "a\uFFFDb"},         // an escaped lone surrogate
      {R"(\ud83d\ude00)", "\U0001F600"},   // a pair stays the character it escapes
  };
  for (const auto& [sent, expected] : cases) {
    auto peer = peer_with([&](PeerConnection& conn) {
      conn.read_frame();
      conn.send(server_frame(kText, R"({"id":1,"result":{"v":")" + sent + R"("}})"));
    });
    auto session = CdpSession::connect(peer->url()).value();
    auto result = session.call("Runtime.evaluate", params("{}"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)["v"], expected);
  }
}

TEST(CdpCallTest, RepliesOfEveryFrameLengthArrive) {
  // Reply texts whose frames take exactly 125, 126, 65535 and 65536 payload bytes.
  const std::string head = R"({"id":1,"result":{"v":")", tail = R"("}})";
  // A length up to 125 fits the frame's second byte, 126 to 65535 takes two more bytes, and 65536
  // upwards takes eight. For 125, head and tail use 23 + 3 bytes and leave 99 for the filler. The
  // 3 MiB reply is far larger than these borders.
  for (std::size_t total : {125u, 126u, 65535u, 65536u, 3u * 1024 * 1024}) {
    const std::string filler(total - head.size() - tail.size(), 'x');
    auto peer = peer_with([&](PeerConnection& conn) {
      conn.read_frame();
      conn.send(server_frame(kText, head + filler + tail));
    });
    auto session = CdpSession::connect(peer->url()).value();
    auto result = session.call("X.y", params("{}"));
    ASSERT_TRUE(result.has_value()) << total << ": " << result.error();
    EXPECT_EQ((*result)["v"].get<std::string>().size(), filler.size());
  }
}

TEST(CdpCallTest, ErrorsRepliesWithoutResultAndClosing) {
  struct Case {
    std::string answer;  // raw bytes sent after the request
    std::string error;   // empty: success with `result`
    std::string result = "null";
  };
  // A reply with neither result nor error succeeds with null, but an `error` member counts as a
  // failure even when it is null. The close payload `03 e8` is code 1000, a normal closure. The
  // cut reply announces over 5000 bytes and delivers 3000 including its header. The last answer is
  // just a header announcing 0x04000001 = 67108865 bytes, one over the limit, so it must be
  // refused by its length before the payload is read. Its `s` suffix keeps the zero bytes in the
  // string.
  const std::vector<Case> cases = {
      {server_frame(kText, R"({"id":1})"), "", "null"},
      {server_frame(kText, R"({"id":1,"result":{"a":[1,2]}})"), "", R"({"a":[1,2]})"},
      {server_frame(kText, R"({"id":1,"error":{"code":-32601,"message":"'X.y' wasn't found"}})"),
       R"(CDP error in X.y: {"code":-32601,"message":"'X.y' wasn't found"})"},
      {server_frame(kText, R"({"id":1,"error":null,"result":{}})"), "CDP error in X.y: null"},
      {server_frame(kClose, "\x03\xe8"), "CDP WebSocket closed by browser"},
      {server_frame(kText, R"({"id":1,"result":{"long":")" + std::string(5000, 'x'))
           .substr(0, 3000),
       "The page gave no answer to X.y: WebSocket stream ended inside a frame"},
      {"", "The page gave no answer to X.y: WebSocket stream closed by the peer"},
      {"\x81\x7f\x00\x00\x00\x00\x04\x00\x00\x01"s,
       "The page gave no answer to X.y: WebSocket frame of 67108865 bytes is over the limit of 67108864 bytes"},
  };
  for (const auto& c : cases) {
    auto peer = peer_with([&](PeerConnection& conn) {
      conn.read_frame();
      conn.send(c.answer);
      conn.close();
    });
    auto session = CdpSession::connect(peer->url()).value();
    auto result = session.call("X.y", params("{}"));
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, params(c.result));
    } else {
      ASSERT_FALSE(result.has_value()) << c.error;
      EXPECT_EQ(result.error().to_string(), c.error);
    }
  }
}

TEST(CdpCallTest, AMessageAssembledBeyondTheCapIsRefused) {
  // Each frame is well below the 64 MiB limit, so the sum has to be checked. Four pieces make
  // exactly 67108864 bytes and the fifth goes over. No frame is marked as final, so the refusal
  // cannot wait for the end of the message.
  const std::string piece(16 * 1024 * 1024, 'x');
  auto peer = peer_with([&](PeerConnection& conn) {
    conn.read_frame();
    for (int i = 0; i < 5; ++i)
      conn.send(server_frame(i == 0 ? kText : 0, piece, false));
  });
  auto session = CdpSession::connect(peer->url()).value();
  auto result = session.call("X.y", params("{}"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "CDP WebSocket message larger than 67108864 bytes");
}

TEST(CdpCallTest, AFailedCallLeavesTheSessionUsable) {
  auto peer = peer_with([&](PeerConnection& conn) {
    conn.read_frame();
    conn.send(server_frame(kText, R"({"id":1,"error":{"message":"no"}})"));
    conn.read_frame();
    // The failed call used up id 1, so the next request on the same connection is answered under
    // id 2.
    conn.send(reply_frame(2, R"({"ok":true})"));
  });
  auto session = CdpSession::connect(peer->url()).value();
  EXPECT_FALSE(session.call("A.b", params("{}")).has_value());
  auto second = session.call("A.c", params("{}"));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, params(R"({"ok":true})"));
}

TEST(CdpCallTest, ASilentBrowserFailsTheCallAfterFifteenSeconds) {
  // The script ends after reading the request, and `peer_with` then keeps the connection open in
  // silence. Error 11 is what Linux reports when a socket's receive time-out runs out, so the test
  // lasts as long as that time-out.
  auto peer = peer_with([&](PeerConnection& conn) { conn.read_frame(); });
  auto session = CdpSession::connect(peer->url()).value();
  auto result = session.call("A.b", params("{}"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(),
            "The page gave no answer to A.b: Resource temporarily unavailable (os error 11)");
}

}  // namespace
}  // namespace orbitnest::cdp
