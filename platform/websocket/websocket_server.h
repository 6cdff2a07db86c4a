#pragma once

// The server's side of a WebSocket (RFC 6455): the answer to the opening request, the server's
// unmasked frames and the reading of the client's masked frames out of bytes as they arrive
// (a server of many connections reads them without blocking).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/websocket/websocket.h"

namespace orbitnest::websocket {

// The Sec-WebSocket-Accept value answering a client's Sec-WebSocket-Key.
std::string accept_key(std::string_view client_key);

// The whole "101 Switching Protocols" answer for a client's key, ended by the blank line.
std::string handshake_answer(std::string_view client_key);

// One server frame: FIN set, never fragmented, never masked.
std::string encode_server_frame(std::uint8_t opcode, std::string_view payload);

// The payload of a close frame: the status code, then a reason cut to fit the 125 bytes a
// control frame may carry.
std::string close_payload(std::uint16_t status, std::string_view reason);

// Why a client's frame breaks the protocol (no extension is ever agreed), or nothing when it is
// allowed where it comes. `message_open`: a fragmented data message has begun and not ended.
std::optional<std::string> frame_violation(const Frame& frame, bool message_open);

// A frame read from the start of a buffer, and the bytes it took.
struct BufferedFrame {
  Frame frame;
  std::size_t size = 0;
};

// The first frame in `bytes`, unmasked; none while it has not wholly arrived. A client frame must
// come masked, and a declared payload above `max_payload` bytes is refused before it arrives.
Result<std::optional<BufferedFrame>> take_client_frame(std::string_view bytes,
                                                       std::size_t max_payload);

}  // namespace orbitnest::websocket
