/*
 * Turns client keys into handshake answers, payloads into server frames, and received bytes back
 * into client frames. Nothing here touches a socket or keeps state: the caller holds the receive
 * buffer and knows whether a fragmented message is open. take_client_frame yields a frame with the
 * number of bytes to drop from the buffer; it does not judge opcode or reserved bits, so the frame
 * should go through frame_violation before use.
 */
#include "platform/websocket/websocket_server.h"

#include <array>

#include <fmt/format.h>
#include <openssl/sha.h>

namespace orbitnest::websocket {

namespace {

constexpr std::uint8_t kFinBit = 0x80;
constexpr std::uint8_t kMaskBit = 0x80;

// Packs three bytes into 24 bits and writes them as four digits of 6 bits, with "=" for digits
// that have no input byte. The two bytes 0x4D 0x61 give "TWE="; a 20-byte SHA-1 digest gives 28
// characters, the last one "=".
std::string encode_base64(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t chunk = (static_cast<std::uint32_t>(data[i]) << 16) |
                                (i + 1 < size ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                                (i + 2 < size ? data[i + 2] : 0);
    text.push_back(kDigits[(chunk >> 18) & 63]);
    text.push_back(kDigits[(chunk >> 12) & 63]);
    text.push_back(i + 1 < size ? kDigits[(chunk >> 6) & 63] : '=');
    text.push_back(i + 2 < size ? kDigits[chunk & 63] : '=');
  }
  return text;
}

}  // namespace

std::string accept_key(std::string_view client_key) {
  // The key is hashed as the text the client sent, without decoding its base64 first.
  const std::string keyed = std::string(client_key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest.data());
  return encode_base64(digest.data(), digest.size());
}

std::string handshake_answer(std::string_view client_key) {
  return "HTTP/1.1 101 Switching Protocols\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         accept_key(client_key) + "\r\n\r\n";
}

std::string encode_server_frame(std::uint8_t opcode, std::string_view payload) {
  const std::uint64_t length = payload.size();
  std::string frame;
  // At most 2 fixed bytes and 8 of extended length; a server frame has no key.
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>(kFinBit | (opcode & 0x0F)));
  // The mask bit stays clear in all three forms. A payload of 200 bytes gives 126, 0x00, 0xC8.
  if (length <= 125) {
    frame.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>((length >> 8) & 0xFF));
    frame.push_back(static_cast<char>(length & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  frame.append(payload);
  return frame;
}

std::string close_payload(std::uint16_t status, std::string_view reason) {
  std::string payload;
  // High byte first: 1002 is 0x03EA and is sent as 0x03 0xEA.
  payload.push_back(static_cast<char>(status >> 8));
  payload.push_back(static_cast<char>(status & 0xFF));
  // 123 bytes of reason and 2 of status make 125; a shorter reason is taken whole.
  payload.append(reason.substr(0, 123));
  return payload;
}

std::optional<std::string> frame_violation(const Frame& frame, bool message_open) {
  if (frame.rsv != 0)
    return "a frame has reserved bits set without an extension";
  switch (frame.opcode) {
    case opcode::kContinuation:
      if (!message_open)
        return "a continuation frame with no message to continue";
      return std::nullopt;
    case opcode::kText:
    case opcode::kBinary:
      if (message_open)
        return "a new message began before the fragmented one ended";
      return std::nullopt;
    // Control frames ignore message_open, since they may come between the fragments of a message.
    case opcode::kClose:
    case opcode::kPing:
    case opcode::kPong:
      if (!frame.fin)
        return "a fragmented control frame";
      if (frame.payload.size() > 125)
        return "a control frame of more than 125 bytes";
      // An empty close payload is allowed and carries no status; from two bytes on, the status is
      // whole.
      if (frame.opcode == opcode::kClose && frame.payload.size() == 1)
        return "a close frame with half a status code";
      return std::nullopt;
    default:
      return fmt::format("a frame of the unknown opcode {:#x}", frame.opcode);
  }
}

Result<std::optional<BufferedFrame>> take_client_frame(std::string_view bytes,
                                                       std::size_t max_payload) {
  // An empty optional means more bytes are needed, not a failure. Nothing is consumed, so the
  // caller appends to the same buffer and calls again from the same start.
  if (bytes.size() < 2)
    return std::optional<BufferedFrame>();
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if ((byte(1) & kMaskBit) == 0)
    return Error("a client's WebSocket frame came unmasked");
  std::uint64_t length = byte(1) & 0x7F;
  std::size_t at = 2;
  if (length == 126 || length == 127) {
    const std::size_t extended = length == 126 ? 2 : 8;
    if (bytes.size() < at + extended)
      return std::optional<BufferedFrame>();
    length = 0;
    for (std::size_t i = 0; i < extended; ++i)
      length = (length << 8) | byte(at + i);
    at += extended;
  }
  // Checked before the wait for the payload, so the caller never gathers bytes for a frame that
  // will be refused.
  if (length > max_payload)
    return Error(fmt::format("WebSocket frame of {} bytes is over the limit of {} bytes", length,
                             max_payload));
  // The 4 is the masking key. A 5-byte payload needs 2 + 4 + 5 = 11 bytes, which is also the size
  // reported below.
  if (bytes.size() < at + 4 + length)
    return std::optional<BufferedFrame>();
  const std::size_t key_at = at;
  at += 4;
  BufferedFrame taken;
  taken.frame.fin = (byte(0) & kFinBit) != 0;
  taken.frame.rsv = (byte(0) >> 4) & 0x07;
  taken.frame.opcode = byte(0) & 0x0F;
  taken.frame.payload.resize(static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < length; ++i)
    taken.frame.payload[i] = static_cast<char>(byte(at + i) ^ byte(key_at + i % 4));
  // Counts header, key and payload; whatever follows in `bytes` belongs to the next frame.
  taken.size = at + static_cast<std::size_t>(length);
  return std::optional<BufferedFrame>(std::move(taken));
}

}  // namespace orbitnest::websocket
