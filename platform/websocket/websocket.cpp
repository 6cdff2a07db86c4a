/*
 * Speaks the client's side of a WebSocket over a blocking TCP socket. A caller connects, sends the
 * text of handshake_request with write_all, reads the reply, and from then on exchanges frames
 * with send_frame and read_frame. Nothing is buffered between calls, so unread bytes wait in the
 * socket and each read must stop exactly where the next one begins. An error part way through a
 * frame leaves the stream inside it, and later reads would no longer start at a frame header. The
 * descriptor has one owner at a time, with -1 marking a Connection that was moved from.
 */
#include "platform/websocket/websocket.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

namespace orbitnest::websocket {

namespace {

constexpr std::uint8_t kFinBit = 0x80;
constexpr std::uint8_t kMaskBit = 0x80;

// Splits the duration because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000
// µs. Zero gives an all-zero timeval, which the socket options take as no time-out.
timeval to_timeval(std::chrono::milliseconds duration) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(duration.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
  return tv;
}

// The size test comes first because size() - 4 would wrap around on a shorter string.
bool ends_with_blank_line(const std::string& bytes) {
  return bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") == 0;
}

Error closed_mid_frame() {
  return Error("WebSocket stream ended inside a frame");
}

}  // namespace

std::string encode_client_frame(std::uint8_t opcode, std::string_view payload, MaskingKey key) {
  const std::uint64_t length = payload.size();
  std::string frame;
  // 14 is the largest header: 2 fixed bytes, 8 of extended length and 4 of key.
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(kFinBit | (opcode & 0x0F)));
  // 126 and 127 in the length field announce a longer form, so a direct length ends at 125. A
  // payload of 300 bytes gives 0xFE (mask bit and 126), then 0x01 0x2C, high byte first.
  if (length <= 125) {
    frame.push_back(static_cast<char>(kMaskBit | length));
  } else if (length <= 0xFFFF) {
    frame.push_back(static_cast<char>(kMaskBit | 126));
    frame.push_back(static_cast<char>((length >> 8) & 0xFF));
    frame.push_back(static_cast<char>(length & 0xFF));
  } else {
    frame.push_back(static_cast<char>(kMaskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  for (std::uint8_t byte : key)
    frame.push_back(static_cast<char>(byte));
  // The key repeats from the first payload byte, not from the frame's start. XOR undoes itself, so
  // the receiver applies the same step to unmask.
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ key[i % 4]));
  return frame;
}

std::string handshake_request(std::string_view request_target,
                              std::string_view host,
                              std::uint16_t port,
                              std::string_view key) {
  return fmt::format(
      "GET {} HTTP/1.1\r\n"
      "Host: {}:{}\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Key: {}\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "\r\n",
      request_target, host, port, key);
}

Result<Connection> Connection::connect(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses); rc != 0)
    return Error(fmt::format("could not resolve {}: {}", host, gai_strerror(rc)));

  // This text survives only if the list is empty; otherwise the caller gets the failure of the
  // last address tried.
  Error last_error("no address to connect to");
  for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = system_error(errno);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      freeaddrinfo(addresses);
      return Connection(fd);
    }
    // errno is read before close, which may overwrite it.
    last_error = system_error(errno);
    ::close(fd);
  }
  freeaddrinfo(addresses);
  return last_error;
}

Connection::Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Connection::~Connection() {
  if (fd_ >= 0)
    ::close(fd_);
}

// The two options are set one after the other, so when the second fails the read time-out is
// already in force.
Result<void> Connection::set_timeouts(std::chrono::milliseconds read,
                                      std::chrono::milliseconds write) {
  const timeval read_tv = to_timeval(read);
  const timeval write_tv = to_timeval(write);
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &read_tv, sizeof read_tv) != 0 ||
      setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &write_tv, sizeof write_tv) != 0)
    return system_error(errno);
  return {};
}

// Each pass drops what the socket accepted and sends the rest. On an error, the peer may already
// have received the first part of the bytes.
Result<void> Connection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that went away must give an error here, not end the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR)
        continue;
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<HandshakeReply> Connection::read_handshake_reply(std::size_t max_header_bytes) {
  HandshakeReply reply;
  reply.header.reserve(512);
  while (true) {
    // Tested before each read, so a header that ends exactly at the limit is accepted and no byte
    // after it is taken. With a limit of 100, a complete header of 100 bytes passes, while a 101st
    // byte gives kTooLarge and stays in the returned header.
    if (ends_with_blank_line(reply.header)) {
      reply.end = HandshakeEnd::kComplete;
      return reply;
    }
    char byte = 0;
    const ssize_t got = ::recv(fd_, &byte, 1, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return system_error(errno);
    }
    if (got == 0) {
      // The peer's close is a normal result, not an error, so the caller still gets the bytes that
      // came before it.
      reply.end = HandshakeEnd::kClosedByPeer;
      return reply;
    }
    // The header was found incomplete at the limit: one more byte is too many, even one that
    // would end it.
    const bool was_full = reply.header.size() >= max_header_bytes;
    reply.header.push_back(byte);
    if (was_full) {
      reply.end = HandshakeEnd::kTooLarge;
      return reply;
    }
  }
}

Result<void> Connection::send_frame(std::uint8_t opcode, std::string_view payload, MaskingKey key) {
  return write_all(encode_client_frame(opcode, payload, key));
}

// A size of zero returns without calling recv, so an empty payload cannot block or be taken for
// the end of the stream.
Result<void> Connection::read_exact(char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd_, data, size, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return system_error(errno);
    }
    if (got == 0)
      return closed_mid_frame();
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

Result<Frame> Connection::read_frame(std::size_t max_payload) {
  unsigned char head[2];
  // An end of the stream between frames is the peer leaving, not a damaged frame.
  while (true) {
    // The first byte is read alone because only here does an end of stream fall between frames;
    // from the second byte on, read_exact reports it as a broken frame.
    const ssize_t got = ::recv(fd_, head, 1, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return system_error(errno);
    if (got == 0)
      return Error("WebSocket stream closed by the peer");
    break;
  }
  OB_TRY(read_exact(reinterpret_cast<char*>(head) + 1, 1));
  Frame frame;
  frame.fin = (head[0] & kFinBit) != 0;
  frame.rsv = (head[0] >> 4) & 0x07;
  frame.opcode = head[0] & 0x0F;
  const bool masked = (head[1] & kMaskBit) != 0;
  std::uint64_t length = head[1] & 0x7F;
  if (length == 126 || length == 127) {
    unsigned char extended[8];
    const std::size_t bytes = length == 126 ? 2 : 8;
    OB_TRY(read_exact(reinterpret_cast<char*>(extended), bytes));
    length = 0;
    // Builds the length high byte first: 0x01 0x2C gives 1 * 256 + 44 = 300.
    for (std::size_t i = 0; i < bytes; ++i)
      length = (length << 8) | extended[i];
  }
  MaskingKey key{};
  if (masked)
    OB_TRY(read_exact(reinterpret_cast<char*>(key.data()), key.size()));
  // Compared while still 64 bits wide, before the cast to size_t and the resize. The refused
  // payload stays unread in the stream.
  if (length > max_payload)
    return Error(fmt::format("WebSocket frame of {} bytes is over the limit of {} bytes", length,
                             max_payload));
  frame.payload.resize(static_cast<std::size_t>(length));
  OB_TRY(read_exact(frame.payload.data(), frame.payload.size()));
  if (masked) {
    for (std::size_t i = 0; i < frame.payload.size(); ++i)
      frame.payload[i] =
          static_cast<char>(static_cast<std::uint8_t>(frame.payload[i]) ^ key[i % 4]);
  }
  return frame;
}

}  // namespace orbitnest::websocket
