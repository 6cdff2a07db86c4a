// Feeds arbitrary bytes to what the browser's DevTools port reads from its clients: the input is
// an HTTP request head, a NUL, then the bytes of the client's WebSocket frames. The head is read
// as the port reads it; the frames are taken, checked against the protocol and joined into
// messages as a connection does, and each message is read as a command or refused with a reply.
// Errors are fine; crashes, hangs, and a refusal or command that cannot be written back as
// protocol text, are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/cef/port/devtools_port_http.h"
#include "platform/cef/port/devtools_port_relay.h"
#include "platform/json/json.h"
#include "platform/websocket/websocket_server.h"

using namespace orbitnest;

namespace {

void read_message(std::string_view message) {
  auto read = cef::detail::read_client_command(message);
  if (auto* refusal = std::get_if<json::Value>(&read)) {
    if (!json::to_protocol_text(*refusal))
      std::abort();
    return;
  }
  // What the engine is sent: the command rebuilt around its params, written as protocol text.
  auto& command = std::get<cef::detail::ClientCommand>(read);
  json::Value sent = {{"id", 1}, {"method", command.method}};
  if (!command.params.is_null())
    sent["params"] = std::move(command.params);
  auto text = json::to_protocol_text(sent);
  if (!text)
    std::abort();
  if (!json::parse_message(*text, cef::detail::kMaxCommandDepth + 1))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto nul = bytes.find('\0');
  const std::string_view head = bytes.substr(0, nul);
  std::string_view frames = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);

  if (auto request = cef::detail::parse_port_request(head)) {
    (void)cef::detail::host_is_loopback(request->header("host"));
    (void)cef::detail::origin_allowed(request->header("origin"));
    (void)cef::detail::percent_decoded(request->query);
    (void)request->asks_for_websocket();
  }

  std::string message;
  bool message_open = false;
  while (true) {
    auto taken = websocket::take_client_frame(frames, 1 << 20);
    if (!taken || !taken->has_value())
      break;
    const websocket::Frame& frame = (*taken)->frame;
    if ((*taken)->size == 0 || (*taken)->size > frames.size())
      std::abort();
    frames.remove_prefix((*taken)->size);
    if (websocket::frame_violation(frame, message_open))
      break;
    if (frame.opcode == websocket::opcode::kText || frame.opcode == websocket::opcode::kBinary ||
        frame.opcode == websocket::opcode::kContinuation) {
      if (frame.opcode != websocket::opcode::kContinuation)
        message.clear();
      message += frame.payload;
      message_open = !frame.fin;
      if (frame.fin) {
        read_message(message);
        message.clear();
      }
    }
  }
  // The frames' bytes as one message too: what a client sends is never trusted to be framed.
  read_message(frames);
  return 0;
}
