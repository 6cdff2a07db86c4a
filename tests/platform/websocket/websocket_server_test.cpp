/*
 * Exercises the server side of the protocol on byte strings alone, without a socket. Frames built
 * by encode_client_frame are handed to take_client_frame, whose result has two layers: an error
 * for a refused frame, an empty optional while bytes are still to come, and otherwise the frame
 * with the number of bytes it took up.
 */
#include "platform/websocket/websocket_server.h"

#include <string>

#include <gtest/gtest.h>

namespace orbitnest {
namespace {

TEST(WebSocketServer, AnswersTheOpeningRequestsKey) {
  // The example of RFC 6455, section 1.3.
  EXPECT_EQ(websocket::accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(websocket::handshake_answer("dGhlIHNhbXBsZSBub25jZQ=="),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST(WebSocketServer, TakesAClientsFramesAsTheirBytesArrive) {
  const websocket::MaskingKey key{0x37, 0xfa, 0x21, 0x3d};
  // Covers the three length forms: up to 125 in the second byte itself, 126 in two further bytes
  // and 70000 in eight.
  for (const std::size_t size : {0u, 5u, 125u, 126u, 70000u}) {
    SCOPED_TRACE(size);
    const std::string payload(size, 'x');
    const std::string bytes = websocket::encode_client_frame(websocket::opcode::kText, payload, key) +
                              "next";
    // Leaves out the 4 bytes of "next", which must not be counted as part of the frame. An empty
    // payload gives 2 header and 4 mask bytes, so the cuts fall at 0, 1, 3 and 5.
    const std::size_t frame_size = bytes.size() - 4;
    // Every cut short of the whole frame waits for more.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, frame_size / 2, frame_size - 1}) {
      auto partial = websocket::take_client_frame(std::string_view(bytes).substr(0, cut), 1 << 20);
      ASSERT_TRUE(partial) << partial.error().to_string();
      EXPECT_FALSE(partial->has_value()) << "cut at " << cut;
    }
    auto whole = websocket::take_client_frame(bytes, 1 << 20);
    ASSERT_TRUE(whole && whole->has_value());
    EXPECT_EQ((*whole)->size, frame_size);
    EXPECT_EQ((*whole)->frame.payload, payload);
    EXPECT_EQ((*whole)->frame.opcode, websocket::opcode::kText);
    EXPECT_TRUE((*whole)->frame.fin);
  }
}

TEST(WebSocketServer, RefusesUnmaskedAndOversizedFramesAtTheirHeader) {
  // A server frame carries no mask, so it serves as a client frame that breaks the masking rule.
  auto unmasked = websocket::take_client_frame(
      websocket::encode_server_frame(websocket::opcode::kText, "hi"), 100);
  ASSERT_FALSE(unmasked);
  EXPECT_NE(unmasked.error().to_string().find("unmasked"), std::string::npos);
  // Only the header of a frame too large has arrived: it is refused before the rest comes.
  const std::string big = websocket::encode_client_frame(websocket::opcode::kText,
                                                         std::string(1000, 'a'), {1, 2, 3, 4});
  // Four bytes are the two fixed ones and the 16-bit length, without the mask. The limit of 999 is
  // one below the declared 1000.
  auto oversized = websocket::take_client_frame(std::string_view(big).substr(0, 4), 999);
  ASSERT_FALSE(oversized);
  EXPECT_NE(oversized.error().to_string().find("over the limit"), std::string::npos);
}

TEST(WebSocketServer, WritesUnmaskedFramesInEachLengthForm) {
  EXPECT_EQ(websocket::encode_server_frame(websocket::opcode::kText, "ok"), std::string("\x81\x02ok"));
  EXPECT_EQ(websocket::encode_server_frame(websocket::opcode::kClose, "").size(), 2u);
  // 300 is 0x012c, written high byte first after the marker 126 (0x7e).
  EXPECT_EQ(websocket::encode_server_frame(websocket::opcode::kText, std::string(300, 'a'))
                .substr(0, 4),
            std::string("\x81\x7e\x01\x2c", 4));
  const std::string large = websocket::encode_server_frame(websocket::opcode::kBinary,
                                                           std::string(70000, 'a'));
  // The header is 2 bytes plus an 8-byte length, with no mask.
  EXPECT_EQ(large.size(), 70000u + 10);
  EXPECT_EQ(static_cast<unsigned char>(large[1]), 127);
}


TEST(WebSocketServer, KeepsAFramesReservedBitsAndFitsACloseReasonInAControlFrame) {
  std::string frame = websocket::encode_client_frame(websocket::opcode::kText, "{}", {1, 2, 3, 4});
  // 0x50 sets the first and third reserved bits, which read as binary 101, or 5. The mask covers
  // only the payload, so changing this byte leaves the rest valid.
  frame[0] = static_cast<char>(0x80 | 0x50 | websocket::opcode::kText);
  auto taken = websocket::take_client_frame(frame, 100);
  ASSERT_TRUE(taken && taken->has_value());
  EXPECT_EQ((*taken)->frame.rsv, 0x5);
  // Taking the frame succeeds despite the reserved bits; refusing them is left to frame_violation.
  EXPECT_TRUE(websocket::frame_violation((*taken)->frame, false));

  const std::string payload = websocket::close_payload(1002, std::string(300, 'r'));
  // A control frame holds at most 125 bytes, so the 2-byte code leaves 123 for the reason. 1002 is
  // 0x03ea.
  EXPECT_EQ(payload.size(), 125u);
  EXPECT_EQ(payload.substr(0, 2), std::string("\x03\xea", 2));
}

}  // namespace
}  // namespace orbitnest
