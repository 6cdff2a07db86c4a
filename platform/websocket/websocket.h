#pragma once

// A small WebSocket client (RFC 6455) over a plain TCP stream: the opening handshake and the
// framing, nothing more. It is the transport of our DevTools connections; the protocol on top
// decides the wording of its errors, which key and mask to send and how to treat the reply.
//
// A Connection is a plain value owned by one thread. Every operation blocks; the socket's read
// and write time-outs bound each single read and write.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::websocket {

namespace opcode {
inline constexpr std::uint8_t kContinuation = 0x0;
inline constexpr std::uint8_t kText = 0x1;
inline constexpr std::uint8_t kBinary = 0x2;
inline constexpr std::uint8_t kClose = 0x8;
inline constexpr std::uint8_t kPing = 0x9;
inline constexpr std::uint8_t kPong = 0xA;
}  // namespace opcode

using MaskingKey = std::array<std::uint8_t, 4>;

// One received frame, unmasked when it came masked. Reserved opcodes are kept as they came.
struct Frame {
  bool fin = true;
  // The three reserved bits, as they came (bit 0x4 is RSV1): set only by an agreed extension.
  std::uint8_t rsv = 0;
  std::uint8_t opcode = opcode::kText;
  std::string payload;
};

// Status codes of a close frame.
namespace close_status {
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kPolicyViolation = 1008;
inline constexpr std::uint16_t kMessageTooBig = 1009;
}  // namespace close_status

// One client frame: FIN set, never fragmented, masked with `key`. The length takes the 7-bit
// form up to 125 bytes, the 16-bit form up to 65535 and the 64-bit form above.
std::string encode_client_frame(std::uint8_t opcode, std::string_view payload, MaskingKey key);

// The opening request: "GET <target> HTTP/1.1", Host, Upgrade, Connection, Sec-WebSocket-Key
// and Sec-WebSocket-Version 13, each line ended by CR LF, then an empty line. No Origin.
std::string handshake_request(std::string_view request_target,
                              std::string_view host,
                              std::uint16_t port,
                              std::string_view key);

// How reading the handshake reply ended.
enum class HandshakeEnd {
  kComplete,      // the header ended with CR LF CR LF
  kClosedByPeer,  // the peer closed the stream first
  kTooLarge,      // more than the allowed bytes arrived without the end of the header
};

struct HandshakeReply {
  HandshakeEnd end = HandshakeEnd::kComplete;
  std::string header;  // the bytes read, CR LF CR LF included when complete
};

class Connection {
 public:
  // A TCP stream to host:port, trying each address the name resolves to in turn. There is no
  // connect time-out of our own: a loopback peer answers or refuses at once.
  static Result<Connection> connect(const std::string& host, std::uint16_t port);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes the socket without a closing handshake.
  ~Connection();

  // The time-out of every later single read and write; a read that waits longer fails with the
  // system's text for it.
  Result<void> set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);

  // Sends all bytes (one write call from the caller's view; partial sends are continued).
  Result<void> write_all(std::string_view bytes);

  // Reads the reply header one byte per read, so nothing after it is taken from the stream.
  // `max_header_bytes` is the largest header accepted: one more byte gives kTooLarge. A read failure (a time-out included) is an error.
  Result<HandshakeReply> read_handshake_reply(std::size_t max_header_bytes);

  Result<void> send_frame(std::uint8_t opcode, std::string_view payload, MaskingKey key);

  // Reads one whole frame. A declared payload above `max_payload` bytes is refused before
  // anything is allocated; a stream that ends inside a frame is an error.
  Result<Frame> read_frame(std::size_t max_payload);

 private:
  explicit Connection(int fd) : fd_(fd) {}
  Result<void> read_exact(char* data, std::size_t size);

  int fd_ = -1;
};

}  // namespace orbitnest::websocket
