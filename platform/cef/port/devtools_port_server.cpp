/*
 * Serves the engine's DevTools endpoints on a loopback TCP port. One thread accepts connections
 * and gives each one of the same user its own thread, which reads a single request head and either
 * answers it through calls on the engine's pipe or opens a relay link and passes WebSocket frames
 * until one side ends. Threads sleep in poll on their socket and an eventfd; another thread
 * changes the shared state first and then writes the eventfd, so that the woken thread sees the
 * change. Relay threads only queue output under the connection's mutex, and the connection's own
 * thread does the socket reads and writes. Shutdown joins the acceptor before it takes the
 * connection list, so nothing is added behind its back.
 */
#include "platform/cef/port/devtools_port_server.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/port/devtools_port_http.h"
#include "platform/cef/port/devtools_port_relay.h"
#include "platform/json/json.h"
#include "platform/net/peer_uid.h"
#include "platform/websocket/websocket_server.h"

namespace orbitnest::cef::detail {

namespace {

using namespace std::chrono_literals;

// A request's head larger than this is no DevTools client's.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
// What a client may send in one message, and what may wait for a client that does not read.
constexpr std::size_t kMaxClientMessageBytes = 64 * 1024 * 1024;
// Past this, a client that does not read is let go: its connection is dropped with whatever
// waited for it. One message larger than this still goes to a client that has read the rest.
constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;
constexpr auto kHeadTimeout = 10s;
// How long a closing connection waits for its client to read what is left.
constexpr auto kClosingTimeout = 10s;
// Given to each engine call separately, so a request that makes two, such as /json/new, can wait
// for twice this.
constexpr auto kEngineTimeout = 30s;

// An eventfd adds up what is written to it, so several wakes before the next drain merge into one
// and none is lost.
void wake(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
}

// One read takes the whole count and resets it to zero. Without it the descriptor would stay
// readable and poll would return at once, over and over.
void drain(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] auto ignored = ::read(fd, &count, sizeof count);
}

// Spreads 128 random bits over groups of 8-4-4-4-12 hex digits. The second and third words are
// each split in two: 0x12345678 in words[1] gives "1234-5678".
std::string new_browser_id() {
  std::random_device random;
  std::uint32_t words[4];
  for (auto& word : words)
    word = random();
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:04x}{:08x}", words[0], words[1] >> 16,
                     words[1] & 0xffff, words[2] >> 16, words[2] & 0xffff, words[3]);
}

}  // namespace

// One accepted connection of the browser's own user: one HTTP request, or a WebSocket relayed to
// the engine until either side ends it. Runs on a thread of its own.
class PortConnection : public RelayClient, public std::enable_shared_from_this<PortConnection> {
 public:
  // Takes over `fd`, which the destructor closes. The relay is held by reference and must outlive
  // the connection.
  PortConnection(int fd, std::uint16_t port, std::shared_ptr<DevToolsPipe> pipe,
                 DevToolsRelay& relay, std::string browser_id)
      : fd_(fd),
        port_(port),
        pipe_(std::move(pipe)),
        relay_(relay),
        browser_id_(std::move(browser_id)) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  // The connection's thread holds a reference as well, so the last one may be dropped on that very
  // thread. It cannot join itself there, and destroying a std::thread that is still joinable would
  // terminate the process.
  ~PortConnection() override {
    // The server joins every connection's thread before letting it go.
    if (thread.joinable())
      thread.detach();
    ::close(fd_);
    if (wake_fd_ >= 0)
      ::close(wake_fd_);
  }

  void run() {
    std::string head, rest;
    if (read_head(head, rest))
      serve(head, std::move(rest));
    // Every answer says "Connection: close": the client sees the end now, not when the server
    // next gets round to letting the connection go.
    ::shutdown(fd_, SHUT_RDWR);
    // Set last, so that a join by the reaper waits only for the thread to return.
    finished_ = true;
  }

  // Only asks: the thread sees the flag at its next check, and the caller has to join it.
  void stop() {
    stopping_ = true;
    wake(wake_fd_);
  }
  bool finished() const { return finished_; }

  // Runs on the caller's thread, so the frame is encoded before the lock is taken and then merely
  // queued. With 6 MiB waiting, a 3 MiB frame passes the 8 MiB limit and drops the client, while a
  // 20 MiB frame is accepted when the queue is empty.
  void send_text(std::string text) override {
    std::string frame = websocket::encode_server_frame(websocket::opcode::kText, text);
    {
      std::lock_guard lock(mutex_);
      if (ended_)
        return;
      // A client that reads nothing while the engine talks is let go rather than hoarded for.
      if (!outgoing_.empty() && outgoing_.size() + frame.size() > kMaxQueuedBytes) {
        // Both flags are needed: `ended_` makes later sends return at once, and `overflowed_`
        // makes the relay loop leave without trying to send a close frame.
        ended_ = true;
        overflowed_ = true;
        outgoing_.clear();
        // clear() alone would normally keep the buffer's capacity until the connection is
        // destroyed.
        outgoing_.shrink_to_fit();
      } else {
        outgoing_ += frame;
      }
    }
    wake(wake_fd_);
  }

  // Sends nothing itself: the relay loop puts the close frame behind what is already queued, so
  // replies given before the end still go out first. It locks `mutex_`, so a caller must not hold
  // it.
  void end() override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake(wake_fd_);
  }

  // Started by the server once a shared_ptr owns the connection, because the thread's function
  // keeps a copy of that pointer.
  std::thread thread;

 private:
  // Waits for the socket or a stop; false on a stop or after `deadline`.
  bool wait_readable(std::chrono::steady_clock::time_point deadline) {
    while (!stopping_) {
      // Worked out anew each round, so an interrupted poll or a wake does not extend the deadline.
      // The cast rounds down, so less than a millisecond left counts as expired.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
        return false;
      if (fds[1].revents & POLLIN)
        drain(wake_fd_);
      // Hang-ups and errors count as readable too: the recv that follows then reports them to the
      // caller.
      if (fds[0].revents)
        return true;
    }
    return false;
  }

  // Splits the input after the blank line: "GET / HTTP/1.1\r\n\r\nabc" gives an 18-byte head and
  // "abc" as the rest. The one deadline covers the whole head, so a client that sends it byte by
  // byte gains no time.
  bool read_head(std::string& head, std::string& rest) {
    const auto deadline = std::chrono::steady_clock::now() + kHeadTimeout;
    char chunk[4096];
    while (head.size() < kMaxHeadBytes) {
      if (!wait_readable(deadline))
        return false;
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return false;
      head.append(chunk, static_cast<std::size_t>(got));
      // The search covers all that has arrived, since the four bytes may be split between two
      // reads.
      if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
        rest = head.substr(end + 4);
        head.resize(end + 4);
        return true;
      }
    }
    write_all(port_answer(400, "text/plain", "The request's head is too large."));
    return false;
  }

  // True only when every byte was handed to the socket. send may take just a part, so the view is
  // shortened and the rest tried again. MSG_NOSIGNAL turns a client that has gone into an error
  // return instead of a SIGPIPE that would end the process.
  bool write_all(std::string_view bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kHeadTimeout;
    while (!bytes.empty() && !stopping_) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR)
        continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd out = {fd_, POLLOUT, 0};
        if (std::chrono::steady_clock::now() > deadline || ::poll(&out, 1, 1000) < 0)
          return false;
        continue;
      }
      if (sent <= 0)
        return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return bytes.empty();
  }

  void answer(int status, std::string_view body) {
    write_all(port_answer(status, "text/plain; charset=UTF-8", body));
  }
  void answer_json(const json::Value& value) {
    write_all(port_answer(200, "application/json; charset=UTF-8", value.dump(2)));
  }

  void serve(const std::string& head, std::string rest) {
    auto request = parse_port_request(head);
    if (!request)
      return answer(400, request.error().to_string());
    const std::string host_header = request->header("host");
    if (!host_is_loopback(host_header))
      return answer(500, "Host header is specified and is not an IP address or localhost.");
    const std::string host =
        host_header.empty() ? fmt::format("127.0.0.1:{}", port_) : host_header;
    if (request->asks_for_websocket())
      return serve_websocket(*request, std::move(rest));
    const std::string& path = request->path;
    if (path == "/json/version") {
      auto version = pipe_->call("Browser.getVersion", json::Value::object(), {}, kEngineTimeout);
      if (!version)
        return answer(500, version.error().to_string());
      return answer_json(version_description(*version, host, browser_id_));
    }
    if (path == "/json" || path == "/json/" || path == "/json/list" || path == "/json/list/") {
      auto targets = pipe_->call("Target.getTargets", json::Value::object(), {}, kEngineTimeout);
      if (!targets)
        return answer(500, targets.error().to_string());
      json::Value list = json::Value::array();
      // A reply without "targetInfos" gives an empty list, not an error.
      for (const json::Value& info : targets->value("targetInfos", json::Value::array()))
        list.push_back(target_description(info, host));
      return answer_json(list);
    }
    if (path == "/json/new") {
      if (request->method != "PUT")
        return answer(405, fmt::format("Using unsafe HTTP verb {} to invoke /json/new. This "
                                       "action supports only PUT verb.",
                                       request->method));
      // The whole query is the address, not a set of key=value pairs: "/json/new?about:blank"
      // opens about:blank.
      const std::string url = request->query.empty() ? "about:blank" : percent_decoded(request->query);
      auto created = pipe_->call("Target.createTarget", {{"url", url}}, {}, kEngineTimeout);
      if (!created)
        return answer(500, "Could not create new page: " + created.error().to_string());
      // The creation call is read only for the new target's id, so a second call fetches what the
      // description needs.
      auto info = pipe_->call("Target.getTargetInfo",
                              {{"targetId", created->value("targetId", std::string())}}, {},
                              kEngineTimeout);
      if (!info)
        return answer(500, "Could not create new page: " + info.error().to_string());
      return answer_json(target_description(info->value("targetInfo", json::Value()), host));
    }
    // Whatever follows the prefix is the id: "/json/close/AB12" closes target "AB12". Any failure
    // of the call, a timeout included, is answered with 404.
    for (const auto& [prefix, method, done] :
         {std::tuple{"/json/activate/", "Target.activateTarget", "Target activated"},
          std::tuple{"/json/close/", "Target.closeTarget", "Target is closing"}}) {
      if (path.starts_with(prefix)) {
        const std::string id = path.substr(std::strlen(prefix));
        if (pipe_->call(method, {{"targetId", id}}, {}, kEngineTimeout))
          return answer(200, done);
        return answer(404, "No such target id: " + id);
      }
    }
    answer(404, "Unknown command: " + path);
  }

  void serve_websocket(const PortRequest& request, std::string rest) {
    const std::string origin = request.header("origin");
    // Browsers let a page open a WebSocket to another origin and leave it to the server to judge
    // the Origin header, so this must come before any session is opened.
    if (!origin_allowed(origin))
      return answer(403, "Rejected a WebSocket connection from the origin " + origin + ".");
    const std::string key = request.header("sec-websocket-key");
    if (key.empty())
      return answer(400, "The WebSocket request has no Sec-WebSocket-Key.");
    if (request.header("sec-websocket-version") != "13")
      return (void)write_all(port_answer(426, "text/plain; charset=UTF-8",
                                         "Only WebSocket version 13 is spoken here.",
                                         "Sec-WebSocket-Version: 13\r\n"));
    // An empty target means the browser's own session to the relay. A page address without an id
    // therefore has to be refused here, or it would open the browser instead of a page.
    std::string target;
    if (request.path.starts_with("/devtools/page/")) {
      target = request.path.substr(std::strlen("/devtools/page/"));
      if (target.empty())
        return answer(404, "No such target id: ");
    } else if (request.path != "/devtools/browser/" + browser_id_) {
      return answer(404, "No such target id: " + request.path);
    }
    // Opened before the handshake, so that a refusal by the engine can still be sent as an HTTP
    // status. Messages the relay delivers meanwhile wait in `outgoing_`, which only the relay loop
    // writes out, and so cannot get ahead of the handshake.
    auto link = relay_.open(target, shared_from_this(), kEngineTimeout);
    if (!link)
      return answer(500, fmt::format("No such target id: {} ({})", target,
                                     link.error().to_string()));
    if (write_all(websocket::handshake_answer(key)))
      relay_loop(*link, std::move(rest));
    // Reached whether the handshake failed or the loop ended, so an opened link is closed on
    // either path.
    relay_.close(*link);
  }

  void relay_loop(const std::shared_ptr<RelayLink>& link, std::string incoming) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    std::string message;
    std::optional<std::chrono::steady_clock::time_point> closing_since;
    char chunk[1 << 16];
    // A client that sent its first commands right behind its request has them taken at once.
    take_frames(link, incoming, message);
    while (!stopping_) {
      bool want_write;
      {
        std::lock_guard lock(mutex_);
        // A client that let too much pile up is dropped at once: it reads nothing anyway.
        if (overflowed_)
          return;
        // `closing_since` lets this run once: a single close frame goes behind the queued output,
        // and the closing time is counted from here.
        if (ended_ && !closing_since) {
          outgoing_ += websocket::encode_server_frame(websocket::opcode::kClose, close_payload_);
          closing_since = std::chrono::steady_clock::now();
        }
        // Writability is polled for only when something waits. A socket with room is nearly always
        // writable, and asking regardless would make the loop spin.
        want_write = !outgoing_.empty();
      }
      if (closing_since && !want_write)
        return;
      // No time limit while the connection is open: an idle client may stay, and the eventfd
      // brings in new output or a stop.
      int wait_ms = -1;
      if (closing_since) {
        const auto left = *closing_since + kClosingTimeout - std::chrono::steady_clock::now();
        if (left <= decltype(left)::zero())
          return;
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a zero timeout that would
        // spin until the deadline.
        wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      }
      pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0},
                       {wake_fd_, POLLIN, 0}};
      if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR)
        return;
      if (fds[1].revents & POLLIN)
        drain(wake_fd_);
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
          return;
        // Once the connection is closing, what the client still sends is read and let go.
        if (got > 0 && !closing_since) {
          incoming.append(chunk, static_cast<std::size_t>(got));
          take_frames(link, incoming, message);
        }
      }
      if (fds[0].revents & POLLOUT) {
        // The lock is held across the send because send_text may append on another thread and move
        // the buffer. The call does not block, so a slow client does not hold up the relay here.
        std::lock_guard lock(mutex_);
        const ssize_t sent =
            ::send(fd_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
          outgoing_.erase(0, static_cast<std::size_t>(sent));
        else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
          return;
      }
    }
  }

  // Ends the connection with a close frame saying why.
  void end_with(std::uint16_t status, std::string_view reason) {
    {
      // The first reason stands: once the connection is ending, a later one does not replace it.
      // The lock is released before end(), which takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      if (ended_)
        return;
      close_payload_ = websocket::close_payload(status, reason);
    }
    end();
  }

  // Relays every whole frame that has arrived, until the client breaks the protocol or asks
  // too much, which ends the connection. `message` holds a fragmented message begun so far.
  void take_frames(const std::shared_ptr<RelayLink>& link, std::string& incoming,
                   std::string& message) {
    while (!ending()) {
      // An error means the bytes cannot be accepted, and an empty result that the frame is not
      // complete yet: its bytes then stay in `incoming` until more arrive.
      auto taken = websocket::take_client_frame(incoming, kMaxClientMessageBytes);
      if (!taken) {
        // The size limit is recognised by the error's wording alone, so this text has to change
        // together with the message of take_client_frame.
        const bool too_big = taken.error().to_string().find("over the limit") != std::string::npos;
        return end_with(too_big ? websocket::close_status::kMessageTooBig
                                : websocket::close_status::kProtocolError,
                        taken.error().to_string());
      }
      if (!taken->has_value())
        return;
      websocket::Frame frame = std::move((*taken)->frame);
      incoming.erase(0, (*taken)->size);
      if (auto violation = websocket::frame_violation(frame, message_open_))
        return end_with(websocket::close_status::kProtocolError, *violation);
      switch (frame.opcode) {
        case websocket::opcode::kText:
        case websocket::opcode::kBinary:
        case websocket::opcode::kContinuation:
          // A text or binary frame begins a message and a continuation adds to it: "ab" without
          // fin, then "cd" with fin, is relayed once as "abcd".
          if (frame.opcode != websocket::opcode::kContinuation)
            message.clear();
          message += frame.payload;
          message_open_ = !frame.fin;
          // The limit given to take_client_frame applies to one frame, so the sum of the fragments
          // is checked here.
          if (message.size() > kMaxClientMessageBytes)
            return end_with(websocket::close_status::kMessageTooBig, "the message is too large");
          if (frame.fin) {
            const bool kept = relay_.from_client(link, message);
            message.clear();
            if (!kept)
              return end_with(websocket::close_status::kPolicyViolation,
                              "too many commands without an answer");
          }
          break;
        case websocket::opcode::kPing:
          // Pings may arrive between the fragments of a message, so `message` and `message_open_`
          // are left alone.
          queue(websocket::encode_server_frame(websocket::opcode::kPong, frame.payload));
          break;
        case websocket::opcode::kClose:
          // No close payload is set on this path, so the answering close frame carries no status.
          end();
          return;
        default:
          break;
      }
    }
  }

  bool ending() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // Needs no wake: it is called on the connection's own thread, and the relay loop looks at
  // `outgoing_` again before it next polls.
  void queue(std::string frame) {
    std::lock_guard lock(mutex_);
    outgoing_ += frame;
  }

  int fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  std::shared_ptr<DevToolsPipe> pipe_;
  DevToolsRelay& relay_;
  std::string browser_id_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  // Guards `outgoing_`, `ended_`, `overflowed_` and `close_payload_`. `message_open_` needs no
  // lock, as only the connection's thread uses it.
  std::mutex mutex_;
  std::string outgoing_;
  bool ended_ = false;
  bool overflowed_ = false;
  std::string close_payload_;
  // A fragmented message has begun and not ended.
  bool message_open_ = false;
};

Result<std::unique_ptr<DevToolsPortServer>> DevToolsPortServer::start(
    std::uint16_t port,
    std::shared_ptr<DevToolsPipe> pipe,
    DevToolsRelay& relay) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return Error(std::string("no socket for the DevTools port: ") + std::strerror(errno));
  // Lets the port be bound again after a restart while old connections are still in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    // Taken before close(), which may overwrite errno.
    const std::string why = std::strerror(errno);
    ::close(fd);
    return Error(fmt::format("the DevTools port {} could not be opened: {}", port, why));
  }
  std::unique_ptr<DevToolsPortServer> server(
      new DevToolsPortServer(fd, port, std::move(pipe), relay));
  // Started only after the constructor is done, so the thread finds every member built. The raw
  // pointer stays valid when the unique_ptr is moved, since the object itself does not move.
  server->acceptor_ = std::thread([raw = server.get()] { raw->accept_loop(); });
  return server;
}

DevToolsPortServer::DevToolsPortServer(int listen_fd,
                                       std::uint16_t port,
                                       std::shared_ptr<DevToolsPipe> pipe,
                                       DevToolsRelay& relay)
    : listen_fd_(listen_fd),
      port_(port),
      pipe_(std::move(pipe)),
      relay_(relay),
      browser_id_(new_browser_id()) {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

DevToolsPortServer::~DevToolsPortServer() {
  // Has to come before the eventfd is closed, as the accept thread polls it until it is joined.
  stop();
  if (wake_fd_ >= 0)
    ::close(wake_fd_);
}

void DevToolsPortServer::stop() {
  // Makes a repeated call harmless, such as the destructor's after an explicit stop: the
  // descriptor is closed and the threads are joined once.
  if (stopping_.exchange(true))
    return;
  wake(wake_fd_);
  if (acceptor_.joinable())
    acceptor_.join();
  ::close(listen_fd_);
  std::list<std::shared_ptr<PortConnection>> open;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock so that the joins below run without it.
    open.swap(connections_);
  }
  // All are told to stop before the first is joined, so they wind down side by side and not one
  // after another.
  for (auto& connection : open)
    connection->stop();
  for (auto& connection : open)
    if (connection->thread.joinable())
      connection->thread.join();
}

// Moves finished connections out under the lock and joins them after releasing it. Dropping `done`
// then gives up the server's references, which closes the sockets once the threads have let go of
// theirs.
void DevToolsPortServer::reap_finished() {
  std::list<std::shared_ptr<PortConnection>> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->finished()) {
        done.push_back(*it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : done)
    if (connection->thread.joinable())
      connection->thread.join();
}

void DevToolsPortServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // Finished connections are joined at the latest a few seconds after they end.
    if (::poll(fds, 2, 5000) < 0 && errno != EINTR)
      return;
    reap_finished();
    // A wake from stop() also ends up here and goes back to the loop's condition, which is false
    // by then; the eventfd is therefore not drained.
    if (!(fds[0].revents & POLLIN))
      continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // Nothing of another user's connection is read: it is closed as it is taken.
    if (!net::peer_is_own_user(fd)) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_shared<PortConnection>(fd, port_, pipe_, relay_, browser_id_);
    // The list holds the connection until its thread is joined; the thread itself holds it too.
    connection->thread = std::thread([connection] { connection->run(); });
    // The thread may already have finished by now, in which case the next reap finds it. stop()
    // cannot miss the connection, because it joins this loop before it takes the list.
    std::lock_guard lock(mutex_);
    connections_.push_back(std::move(connection));
  }
}

}  // namespace orbitnest::cef::detail
