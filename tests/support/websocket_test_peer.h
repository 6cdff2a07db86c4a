#pragma once

// A scripted WebSocket server on 127.0.0.1 for the protocol cases a real browser will not
// produce on demand: oversized or odd handshake answers, every frame-length form, pings,
// fragmented messages, a peer that closes mid-frame or falls silent.
//
// The peer accepts connections one after another on a free port and runs the test's script on
// each, on its own thread. The script reads and writes raw bytes through PeerConnection; every
// read there is bounded by a time-out, so a wrong client cannot hang the test.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace orbitnest::testing {

// A frame as the peer received it from the client.
struct PeerFrame {
  bool fin = true;
  std::uint8_t opcode = 1;
  bool masked = false;
  std::uint64_t declared_length = 0;
  int length_form = 7;  // 7, 16 or 64: which length encoding the client chose
  std::string payload;  // unmasked
};

class PeerConnection {
 public:
  explicit PeerConnection(int fd) : fd_(fd) {}

  // The client's request header up to and including the blank line; what arrived when the
  // stream ended or fell silent first.
  std::string read_request_header();
  // A 101 answer with the accept key that belongs to the client's fixed key.
  void accept_handshake();
  void send(std::string_view bytes);
  // One client frame, or none when the stream ended or fell silent.
  std::optional<PeerFrame> read_frame();
  // Reads client frames until a text frame arrives and returns its payload (empty when none).
  std::string read_text_message();
  // Stops reading and writing: the client sees the end of the stream.
  void close();

 private:
  bool read_exact(char* data, std::size_t size);
  int fd_;
};

// A server frame (unmasked) in the shortest length form for its payload.
std::string server_frame(std::uint8_t opcode, std::string_view payload, bool fin = true);
// A text frame with the JSON reply {"id":id,"result":result_json}.
std::string reply_frame(std::uint64_t id, std::string_view result_json);

class ScriptedWebSocketPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;
  explicit ScriptedWebSocketPeer(Script script);
  ~ScriptedWebSocketPeer();
  ScriptedWebSocketPeer(const ScriptedWebSocketPeer&) = delete;
  ScriptedWebSocketPeer& operator=(const ScriptedWebSocketPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // "ws://127.0.0.1:<port><path>"
  std::string url(std::string_view path = "/devtools/page/scripted") const;
  int connections_served() const { return served_.load(); }

 private:
  void serve();

  Script script_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

}  // namespace orbitnest::testing
