/*
 * Opens a WebSocket to a page target and runs DevTools commands over it, one at a time. Connecting
 * parses the address, makes the upgrade handshake and only then wraps the open stream in a
 * session. A command takes the next number, goes out as one text frame, and frames are then read
 * until the reply with that number arrives. Whatever else arrives meanwhile is dropped, so events
 * are not kept for later.
 */
#include "core/cdp/session.h"

#include <chrono>

#include <fmt/format.h>

#include "core/cdp/utf8_lossy.h"
#include "core/newtab/newtab.h"
#include "platform/base/text.h"
#include "platform/json/json.h"
#include "platform/url/url.h"

namespace orbitnest::cdp {

namespace {

constexpr std::uint16_t kDefaultPort = 9222;
// Bounds one read or one write. A call that keeps receiving events can therefore last longer than
// this.
constexpr auto kIoTimeout = std::chrono::seconds(15);
constexpr std::size_t kMaxHandshakeBytes = 8192;
// The same key and mask for every connection: the engine only talks to us on loopback, so
// there is nothing for varying values to protect.
constexpr std::string_view kHandshakeKeySource = "orbitnest-cdp-ws";
constexpr websocket::MaskingKey kMaskingKey{0x37, 0x91, 0xA4, 0x5B};

}  // namespace

Result<WsAddress> parse_ws_address(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed)
    return std::move(parsed).error().context("invalid CDP WebSocket URL");
  WsAddress result;
  const auto host = parsed->host();
  result.host = host && !host->empty() ? std::string(*host) : "127.0.0.1";
  result.port = parsed->port().value_or(kDefaultPort);
  // Path and query are joined again for the request line: path "/devtools/page/A1" with query
  // "x=1" gives "/devtools/page/A1?x=1".
  result.request_target = std::string(parsed->path());
  if (const auto query = parsed->query()) {
    result.request_target += '?';
    result.request_target += *query;
  }
  return result;
}

Result<CdpSession> CdpSession::connect(std::string_view ws_address) {
  const WsAddress address = OB_TRY(parse_ws_address(ws_address));
  // A bracketed IPv6 host is resolved without its brackets.
  std::string resolvable = address.host;
  // "[::1]" is resolved as "::1", while the handshake below still gets the bracketed form. The
  // size test leaves a bare "[]" alone.
  if (resolvable.size() > 2 && resolvable.front() == '[' && resolvable.back() == ']')
    resolvable = resolvable.substr(1, resolvable.size() - 2);
  auto stream = websocket::Connection::connect(resolvable, address.port);
  if (!stream)
    return std::move(stream).error().context(
        fmt::format("failed to connect to CDP WebSocket {}:{}", address.host, address.port));
  // Set before the handshake, so that a peer which accepts the connection and stays silent cannot
  // block connect forever.
  OB_TRY(stream->set_timeouts(kIoTimeout, kIoTimeout));
  OB_TRY(stream->write_all(
      websocket::handshake_request(address.request_target, address.host, address.port,
                                   newtab::base64_encode(kHandshakeKeySource))));

  const auto reply = OB_TRY(stream->read_handshake_reply(kMaxHandshakeBytes));
  switch (reply.end) {
    case websocket::HandshakeEnd::kClosedByPeer:
      return Error("CDP WebSocket closed during handshake");
    case websocket::HandshakeEnd::kTooLarge:
      return Error("CDP WebSocket handshake header too large");
    case websocket::HandshakeEnd::kComplete:
      break;
  }
  // The status line is not parsed and the accept key not checked: the endpoint is the
  // engine's own, on loopback.
  const std::string header = utf8_lossy(reply.header);
  if (header.find("101") == std::string::npos)
    return Error("CDP WebSocket handshake rejected: " + header);
  return CdpSession(std::move(stream).value());
}

Result<void> CdpSession::send_frame(std::uint8_t opcode, std::string_view payload) {
  return stream_.send_frame(opcode, payload, kMaskingKey);
}

Result<json::Value> CdpSession::call(std::string_view method, const json::Value& params) {
  // The number is used up even when sending fails or the wait times out, so a late reply to an
  // abandoned call cannot be mistaken for the answer to a later one.
  const std::uint64_t id = next_id_++;
  json::Value request = json::Value::object();
  request["id"] = id;
  request["method"] = std::string(method);
  request["params"] = params;
  const std::string text = OB_TRY(json::to_compact_text(request));
  OB_TRY(send_frame(websocket::opcode::kText, text));

  // Gathers the fragments of one message across turns of the loop.
  std::string message;
  while (true) {
    auto read = stream_.read_frame(kMaxMessageBytes);
    // A person reads this in an alert: what was not answered goes first, the socket's words after.
    if (!read)
      return std::move(read).error().context(fmt::format(
          "The page gave no answer to {}", method));
    auto frame = std::move(read).value();
    switch (frame.opcode) {
      case websocket::opcode::kContinuation:
      case websocket::opcode::kText:
        // The limit given to read_frame covers one frame; this one covers their sum. Two fragments
        // of 40 MiB each pass singly but are refused together.
        if (message.size() + frame.payload.size() > kMaxMessageBytes)
          return Error(fmt::format("CDP WebSocket message larger than {} bytes", kMaxMessageBytes));
        if (message.empty())
          message = std::move(frame.payload);
        else
          message += frame.payload;
        break;
      // A ping may arrive between two fragments. It skips the FIN test below and leaves the
      // gathered text alone, because its own FIN says nothing about the message.
      case websocket::opcode::kPing:
        OB_TRY(send_frame(websocket::opcode::kPong, frame.payload));
        continue;
      case websocket::opcode::kClose:
        return Error("CDP WebSocket closed by browser");
      default:
        continue;
    }
    if (!frame.fin)
      continue;

    // A valid message (nearly every one) is parsed where it lies: a full-page screenshot
    // reply runs to tens of megabytes.
    if (!text::is_valid_utf8(message))
      message = utf8_lossy(message);
    auto reply = json::parse_strict(message);
    // Strict parsing refuses an escaped half of a surrogate pair, which page text can contain. The
    // repaired copy is made only after a failure, so ordinary replies do not pay for it.
    if (!reply)
      reply = json::parse_strict(replace_lone_surrogate_escapes(message));
    // Cleared before any of the skips below, or the next message would be appended to this one.
    message.clear();
    if (!reply || !reply->is_object())
      continue;
    const auto found_id = reply->find("id");
    if (found_id == reply->end() || !found_id->is_number_integer())
      continue;
    // A negative id is ruled out before the cast, since -1 would turn into 18446744073709551615.
    const bool same_id = found_id->is_number_unsigned()
                             ? found_id->get<std::uint64_t>() == id
                             : found_id->get<std::int64_t>() >= 0 &&
                                   static_cast<std::uint64_t>(found_id->get<std::int64_t>()) == id;
    if (!same_id)
      continue;
    if (const auto error = reply->find("error"); error != reply->end()) {
      auto error_text = json::to_compact_text(*error);
      return Error(fmt::format("CDP error in {}: {}", method,
                               error_text ? *error_text : std::string("(unprintable)")));
    }
    const auto result = reply->find("result");
    // A command that succeeds with nothing to report gives null, which callers can tell from an
    // error.
    return result == reply->end() ? json::Value() : std::move(*result);
  }
}

}  // namespace orbitnest::cdp
