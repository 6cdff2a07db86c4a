/*
 * Plays the server end of WebSocket connections on a loopback port, one connection at a time. The
 * constructor binds, listens and starts a thread that accepts a client, sets a read time-out on
 * its socket and hands it to the script as a PeerConnection. The script reads parsed client frames
 * and sends raw bytes, for which server_frame and reply_frame build well-formed input. Scripts run
 * on that thread, so a new client waits until the script before it has returned.
 */
#include "tests/support/websocket_test_peer.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace orbitnest::testing {

namespace {

// Long enough for any client under load, short enough that a broken test still ends.
constexpr int kReadTimeoutSeconds = 20;

}  // namespace

// Reads one byte at a time so that nothing beyond the blank line is consumed: a frame sent right
// behind the header stays in the socket for read_frame. The size limit ends a header that never
// finishes.
std::string PeerConnection::read_request_header() {
  std::string header;
  char byte = 0;
  while (header.size() < 65536) {
    if (!read_exact(&byte, 1))
      break;
    header.push_back(byte);
    if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0)
      break;
  }
  return header;
}

void PeerConnection::accept_handshake() {
  read_request_header();
  // The accept key of the fixed client key "b3JiaXRuZXN0LWNkcC13cw==".
  send(
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: nFFmBkM0ewSmeVhmua9QD8jbPLk=\r\n"
      "\r\n");
}

void PeerConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0)
      return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// True only when all the bytes came. A time-out fails just like the end of the stream, and the
// bytes read until then are gone from the socket.
bool PeerConnection::read_exact(char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd_, data, size, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<PeerFrame> PeerConnection::read_frame() {
  unsigned char head[2];
  if (!read_exact(reinterpret_cast<char*>(head), 2))
    return std::nullopt;
  PeerFrame frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.opcode = head[0] & 0x0F;
  frame.masked = (head[1] & 0x80) != 0;
  // Up to 125 this is the length itself; 126 announces 2 more length bytes and 127 announces 8.
  std::uint64_t length = head[1] & 0x7F;
  if (length >= 126) {
    const std::size_t bytes = length == 126 ? 2 : 8;
    frame.length_form = length == 126 ? 16 : 64;
    unsigned char extended[8];
    if (!read_exact(reinterpret_cast<char*>(extended), bytes))
      return std::nullopt;
    // Most significant byte first: 0x01, 0x2C gives (1 << 8) | 44 = 300.
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      length = (length << 8) | extended[i];
  }
  frame.declared_length = length;
  unsigned char key[4] = {0, 0, 0, 0};
  if (frame.masked && !read_exact(reinterpret_cast<char*>(key), 4))
    return std::nullopt;
  // Checked before the allocation, so a huge declared length (above 256 MiB) yields no frame
  // instead of exhausting memory.
  if (length > (std::uint64_t{1} << 28))
    return std::nullopt;
  frame.payload.resize(length);
  if (!read_exact(frame.payload.data(), frame.payload.size()))
    return std::nullopt;
  // The four key bytes repeat over the payload: byte 5 is combined with key[1].
  for (std::size_t i = 0; i < frame.payload.size(); ++i)
    frame.payload[i] = static_cast<char>(static_cast<unsigned char>(frame.payload[i]) ^ key[i % 4]);
  return frame;
}

std::string PeerConnection::read_text_message() {
  // Frames with other opcodes, such as pings, are dropped without an answer.
  while (auto frame = read_frame()) {
    if (frame->opcode == 1)
      return frame->payload;
  }
  return {};
}

void PeerConnection::close() {
  // Only shuts down: serve() closes the descriptor after the script returns, and a second close
  // could hit a reused number.
  if (fd_ >= 0)
    ::shutdown(fd_, SHUT_RDWR);
}

// The first byte joins the final-frame bit and the opcode: a complete text frame starts with 0x81.
// A 300-byte payload gets the length bytes 126, 0x01, 0x2C.
std::string server_frame(std::uint8_t opcode, std::string_view payload, bool fin) {
  std::string frame;
  frame.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0F)));
  const std::uint64_t length = payload.size();
  if (length <= 125) {
    frame.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  frame.append(payload);
  return frame;
}

std::string reply_frame(std::uint64_t id, std::string_view result_json) {
  return server_frame(
      1, "{\"id\":" + std::to_string(id) + ",\"result\":" + std::string(result_json) + "}");
}

ScriptedWebSocketPeer::ScriptedWebSocketPeer(Script script) : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    throw std::runtime_error("peer: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 8) != 0)
    throw std::runtime_error("peer: bind or listen failed");
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedWebSocketPeer::~ScriptedWebSocketPeer() {
  // serve() sees the flag within one 50 ms poll, or after the running script returns. The join
  // must precede the close, because the loop still uses listen_fd_.
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string ScriptedWebSocketPeer::url(std::string_view path) const {
  return "ws://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void ScriptedWebSocketPeer::serve() {
  while (!stopping_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    // The short time-out is what lets the loop notice stopping_ when no client comes.
    if (::poll(&waiting, 1, 50) <= 0)
      continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    timeval timeout{kReadTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    PeerConnection connection(fd);
    script_(connection);
    ::close(fd);
    // Counted after the script has returned and the socket is closed, so a connection in progress
    // is not included.
    ++served_;
  }
}

}  // namespace orbitnest::testing
