// The DevTools client's own transport on loopback: one call whose reply carries a screenshot-
// sized payload (base64 of 1 MiB and of 12 MiB of image bytes, as a full-page capture can be),
// against a minimal in-process peer; and the lossy UTF-8 decoding every reply goes through.

#include <string>
#include <thread>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/cdp/session.h"
#include "core/cdp/utf8_lossy.h"
#include "platform/json/json.h"

namespace {

// recv may return fewer bytes than asked, so this loops until `size` have arrived. False means the
// connection closed or failed first, with `data` perhaps partly filled.
bool read_exact(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got <= 0)
      return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // With MSG_NOSIGNAL a connection closed by the client ends the loop with an error instead of
    // killing the benchmark with SIGPIPE.
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0)
      return;
    done += static_cast<std::size_t>(sent);
  }
}

// Answers the handshake, then every request frame with `reply_payload` as one text frame
// (the ids match because the session's ids count from 1 like ours).
class ReplyingPeer {
 public:
  // The port stays 0 in the bind, so the system picks a free one and getsockname reads it back for
  // url(). The socket listens before the constructor returns, so a client may connect at once.
  explicit ReplyingPeer(std::size_t data_chars) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    data_ = std::string(data_chars, 'A');
    thread_ = std::thread([this] { serve(); });
  }
  // The join returns only when serve() does, which takes a client that connected and then closed
  // its end.
  ~ReplyingPeer() {
    thread_.join();
    ::close(listen_fd_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/devtools/page/B"; }

 private:
  void serve() {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    std::string header;
    char byte;
    // Reading single bytes stops exactly at the blank line, so no byte of the first frame is
    // swallowed with the header.
    while (read_exact(fd, &byte, 1)) {
      header.push_back(byte);
      if (header.ends_with("\r\n\r\n"))
        break;
    }
    write_all(fd, "HTTP/1.1 101 Switching Protocols\r\n\r\n");
    for (std::uint64_t id = 1;; ++id) {
      unsigned char head[2];
      if (!read_exact(fd, reinterpret_cast<char*>(head), 2))
        break;
      // The mask drops the top bit, which marks a masked payload. A value of 126 means the length
      // follows in two bytes, 127 in eight, high byte first: 0x01 0x2C gives 1 * 256 + 44 = 300.
      std::uint64_t length = head[1] & 0x7F;
      if (length >= 126) {
        unsigned char ext[8];
        const std::size_t n = length == 126 ? 2 : 8;
        read_exact(fd, reinterpret_cast<char*>(ext), n);
        length = 0;
        for (std::size_t i = 0; i < n; ++i)
          length = (length << 8) | ext[i];
      }
      // The four bytes before the payload are the client's masking key. Both are read only to
      // reach the next frame.
      std::string rest(4 + length, '\0');
      if (!read_exact(fd, rest.data(), rest.size()))
        break;
      const std::string payload =
          "{\"id\":" + std::to_string(id) + ",\"result\":{\"data\":\"" + data_ + "\"}}";
      // 0x81 is a final text frame; 0x7F announces an eight-byte length and no mask, as a server's
      // frames are sent.
      std::string frame = "\x81\x7F";
      for (int shift = 56; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
      write_all(fd, frame + payload);
    }
    ::close(fd);
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string data_;
  std::thread thread_;
};

void BM_ScreenshotSizedCall(benchmark::State& state) {
  const auto data_chars = static_cast<std::size_t>(state.range(0));
  ReplyingPeer peer(data_chars);
  {
    // The inner scope destroys the session before `peer`, whose destructor waits for the
    // connection to end.
    auto session = orbitnest::cdp::CdpSession::connect(peer.url()).value();
    const auto params = orbitnest::json::Value::object();
    for (auto _ : state) {
      auto result = session.call("Page.captureScreenshot", params);
      if (!result)
        state.SkipWithError(result.error().to_string().c_str());
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data_chars));
}
// The argument counts base64 characters, four for every three bytes: 16 << 20 of them carry 12
// MiB.
BENCHMARK(BM_ScreenshotSizedCall)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_Utf8Lossy(benchmark::State& state) {
  std::string text;
  // Two- and three-byte characters and an invalid byte recur throughout, so the decoder cannot
  // stay on a path for plain ASCII.
  while (text.size() < (4u << 20))
    text += "plain ascii text, caf\xC3\xA9, \xE2\x9C\x93 and a bad \xFF byte; ";
  for (auto _ : state)
    benchmark::DoNotOptimize(orbitnest::cdp::utf8_lossy(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Lossy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
