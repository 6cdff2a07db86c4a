/*
 * Runs a small HTTP/1.1 server on loopback sockets that records requests and plays back scripted
 * answers, including broken ones. The constructor binds and starts accept_loop(), which gives each
 * accepted connection a thread in serve_connection(); that thread reads a request through Reader,
 * records it, asks respond_to() for the answer and writes it out. mutex_ guards the routes, the
 * records, the open descriptors and the stop flag, and changed_ wakes both waiting tests and
 * pausing connections. stop() relies on a fixed order: flag first, then the accept thread, then
 * the connections.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/base/text.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::testing {
namespace {

// Requests larger than this are refused; no test needs more and a runaway client stays bounded.
constexpr std::size_t kMaxRequestBytes = 64 * 1024 * 1024;

// A status missing here still gets a valid status line: 418 is sent as "418 Status" unless the
// response sets its own reason.
std::string reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string gzip_compress(std::string_view input) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip wrapper rather than a zlib one.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
  // anything but Z_STREAM_END is therefore an error. The string is cut to total_out afterwards.
  std::string output(deflateBound(&stream, input.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  const int result = deflate(&stream, Z_FINISH);
  // Comes before the result check so that the zlib state is freed on the throwing path too.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  output.resize(stream.total_out);
  return output;
}

// send() may accept only part of the data, so the view shrinks by what was taken until it is
// empty. MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
// end the test process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads from a connection into a buffer that keeps what was read past the current request.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Everything up to and including "\r\n\r\n"; nothing when the peer closed first.
  std::optional<std::string> read_head() {
    while (true) {
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        // The blank line stays in the result: parse_head() relies on finding at least one "\r\n".
        std::string head = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        return head;
      }
      if (!fill()) return std::nullopt;
    }
  }

  // A count of 0 returns an empty string without touching the socket, so "Content-Length: 0"
  // doesn't block.
  std::optional<std::string> read_exact(std::size_t count) {
    while (buffer_.size() < count) {
      if (!fill()) return std::nullopt;
    }
    std::string out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return out;
  }

  // Returns the line without its "\r\n". An empty string means a blank line, nullopt means the
  // connection ended first; the trailer loop depends on that difference.
  std::optional<std::string> read_line() {
    while (true) {
      const auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      if (!fill()) return std::nullopt;
    }
  }

 private:
  bool fill() {
    // Checked before reading, so the buffer can pass the limit by at most one 16 KiB chunk.
    if (buffer_.size() > kMaxRequestBytes) return false;
    char chunk[16 * 1024];
    while (true) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      // Zero is an orderly end of the stream, which is also what a connection thread sees when
      // stop() shuts its socket down.
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
  }

  int fd_;
  std::string buffer_;
};

// Joins the chunks into one body: "5\r\nhello\r\n0\r\n\r\n" becomes "hello". Trailer lines are
// read and discarded, so the next request on the connection starts at the right byte.
std::optional<std::string> read_chunked_body(Reader& reader) {
  std::string body;
  while (true) {
    auto size_line = reader.read_line();
    if (!size_line) return std::nullopt;
    std::size_t size = 0;
    try {
      // stoul stops at the first character that isn't a hex digit, so a chunk extension is
      // ignored: "1a;x=y" gives 26.
      size = std::stoul(*size_line, nullptr, 16);
    } catch (...) {
      return std::nullopt;
    }
    // Also keeps `size + 2` below from wrapping around.
    if (size > kMaxRequestBytes) return std::nullopt;
    if (size == 0) {
      // Trailers, if any, end with an empty line.
      while (true) {
        auto trailer = reader.read_line();
        if (!trailer) return std::nullopt;
        if (trailer->empty()) return body;
      }
    }
    // The two extra bytes are the "\r\n" after the data; for a size of 5, seven bytes are read and
    // five appended.
    auto data = reader.read_exact(size + 2);
    if (!data) return std::nullopt;
    body.append(*data, 0, size);
  }
}

// Parses the head of a request; the body is read afterwards.
std::optional<RecordedRequest> parse_head(std::string_view head) {
  RecordedRequest request;
  auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto last_space = request_line.rfind(' ');
  // The target is what lies between the first and the last space. In "GET /a?b=1 HTTP/1.1" these
  // are at 3 and 10, so six characters, "/a?b=1", are taken. A line with no space or just one is
  // refused.
  if (first_space == std::string_view::npos || last_space == first_space) return std::nullopt;
  request.method = std::string(request_line.substr(0, first_space));
  request.target = std::string(request_line.substr(first_space + 1, last_space - first_space - 1));
  request.version = std::string(request_line.substr(last_space + 1));
  std::size_t start = line_end + 2;
  while (start < head.size()) {
    line_end = head.find("\r\n", start);
    // An empty line marks the end of the headers.
    if (line_end == std::string_view::npos || line_end == start) break;
    const std::string_view line = head.substr(start, line_end - start);
    start = line_end + 2;
    const auto colon = line.find(':');
    // The caller answers this with a 400 and closes the connection.
    if (colon == std::string_view::npos) return std::nullopt;
    request.headers.emplace_back(std::string(text::trim_ascii(line.substr(0, colon))),
                                 std::string(text::trim_ascii(line.substr(colon + 1))));
  }
  return request;
}

// HTTP/1.1 keeps the connection unless told "close"; HTTP/1.0 closes it unless told "keep-alive".
bool wants_close(const RecordedRequest& request) {
  const auto connection = request.header("connection");
  if (connection && text::equals_ignore_ascii_case(*connection, "close")) return true;
  return request.version == "HTTP/1.0" &&
         !(connection && text::equals_ignore_ascii_case(*connection, "keep-alive"));
}

}  // namespace

// An absolute target keeps its scheme and host, so a route for proxied requests has to be
// registered under the full address without the query.
std::string RecordedRequest::path() const {
  const auto query = target.find('?');
  return query == std::string::npos ? target : target.substr(0, query);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

ScriptedResponse ScriptedResponse::text(std::string body, int status) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  response.body = std::move(body);
  return response;
}

ScriptedResponse ScriptedResponse::json(std::string body, int status) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json"}};
  response.body = std::move(body);
  return response;
}

// The body stays empty, so the answer carries "Content-Length: 0" and the client can reuse the
// connection for the next hop.
ScriptedResponse ScriptedResponse::redirect(std::string location, int status) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Location", std::move(location)}};
  return response;
}

// Events go out exactly as given: the caller writes the "data:" prefix and the closing blank line
// of each.
ScriptedResponse ScriptedResponse::event_stream(std::vector<std::string> events,
                                                std::chrono::milliseconds pause) {
  ScriptedResponse response;
  response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  response.pieces = std::move(events);
  response.framing = Framing::Chunked;
  response.pause_between_pieces = pause;
  return response;
}

// The request is still recorded, because serve_connection() does that before it asks for a
// response.
ScriptedResponse ScriptedResponse::dropped() {
  ScriptedResponse response;
  response.drop_connection = true;
  return response;
}

HttpTestServer::HttpTestServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("test server: socket failed");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname() below reads back the choice.
  address.sin_port = 0;
  // A throwing constructor runs no destructor, so the socket has to be closed here by hand.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error(std::string("test server: bind/listen failed: ") + std::strerror(errno));
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since the loop uses listen_fd_. Clients may connect from listen() on; they wait
  // in the backlog until the thread accepts them.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() { stop(); }

std::string HttpTestServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string HttpTestServer::url(std::string_view path_and_query) const {
  return base_url() + std::string(path_and_query);
}

void HttpTestServer::on(std::string path, ScriptedResponse response) {
  // An empty method is the key for "any method"; respond_to() looks it up second.
  on(std::string(), std::move(path), std::move(response));
}

void HttpTestServer::on(std::string method, std::string path, ScriptedResponse response) {
  // The handler returns a copy each time, so one scripted response serves any number of requests.
  auto handler = [response = std::move(response)](const RecordedRequest&) { return response; };
  std::lock_guard lock(mutex_);
  routes_[{std::move(method), std::move(path)}] = std::make_shared<RequestHandler>(handler);
}

void HttpTestServer::on_sequence(std::string path, std::vector<ScriptedResponse> responses) {
  // With no responses, `size() - 1` in the handler would wrap around.
  if (responses.empty()) throw std::invalid_argument("on_sequence needs at least one response");
  // Has a mutex of its own because handlers run outside mutex_ and several connections may ask at
  // once. It sits behind a shared_ptr so that copies of the handler advance the same position.
  struct Sequence {
    std::mutex mutex;
    std::vector<ScriptedResponse> responses;
    std::size_t next = 0;
  };
  auto sequence = std::make_shared<Sequence>();
  sequence->responses = std::move(responses);
  on_request(std::move(path), [sequence](const RecordedRequest&) {
    std::lock_guard lock(sequence->mutex);
    // With three responses, requests one to four get indexes 0, 1, 2 and 2.
    const std::size_t index = std::min(sequence->next, sequence->responses.size() - 1);
    ++sequence->next;
    return sequence->responses[index];
  });
}

void HttpTestServer::on_request(std::string path, RequestHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[{std::string(), std::move(path)}] = std::make_shared<RequestHandler>(std::move(handler));
}

// An empty handler brings back the built-in 404.
void HttpTestServer::set_fallback(RequestHandler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can go through it while connections keep adding records.
  return requests_;
}

std::size_t HttpTestServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool HttpTestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so requests that arrived earlier count and a `count`
  // of 0 returns true at once. The limit goes through scaled(), so the real wait can differ from
  // `timeout`.
  return changed_.wait_for(lock, scaled(timeout), [&] { return requests_.size() >= count; });
}

std::size_t HttpTestServer::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void HttpTestServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Set under the lock before anything is woken, so accept_loop() and pause() see it when they
    // next check.
    stopping_ = true;
  }
  changed_.notify_all();
  // Wakes the blocked accept().
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Once this thread has ended, no connection or thread can be added, which makes the lists below
  // final.
  if (accept_thread_.joinable()) accept_thread_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Only shut down, not closed: that ends a blocked recv or send, and each connection thread
    // then closes its own descriptor.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connection_threads_);
  }
  // Joined without the lock, because the threads need mutex_ to finish their cleanup.
  for (auto& thread : threads) thread.join();
}

void HttpTestServer::accept_loop() {
  while (true) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    // Checked before the error handling: during a stop, accept fails because of the shutdown, and
    // a client that slipped in is closed unserved.
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      // An interrupted call, or a client that gave up before being accepted, is no reason to end
      // the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Head and body go out as separate writes: without this the body waits for the client's
    // delayed acknowledgement of the head, some 40 ms per response.
    const int no_delay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    ++connections_;
    // Listed before the thread starts, so its cleanup finds the entry and stop() can reach the
    // socket.
    open_fds_.push_back(fd);
    connection_threads_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

bool HttpTestServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // New requests notify changed_ as well; the predicate makes the wait go on unless the server is
  // stopping. A zero duration skips the wait and just reports the state.
  if (duration.count() > 0) changed_.wait_for(lock, duration, [&] { return stopping_; });
  return !stopping_;
}

ScriptedResponse HttpTestServer::respond_to(const RecordedRequest& request) {
  // Shares ownership with the route table, so replacing a route while its handler runs doesn't
  // destroy that handler.
  std::shared_ptr<RequestHandler> handler;
  RequestHandler fallback;
  {
    std::lock_guard lock(mutex_);
    const std::string path = request.path();
    auto found = routes_.find({request.method, path});
    // A route for the exact method wins over one for any method.
    if (found == routes_.end()) found = routes_.find({std::string(), path});
    if (found != routes_.end()) handler = found->second;
    fallback = fallback_;
  }
  // Handlers run without the lock, so they may call back into the server.
  if (handler) return (*handler)(request);
  if (fallback) return fallback(request);
  return ScriptedResponse::text("no route for " + request.target, 404);
}

// Serves requests in turn until one side ends the connection. Each failure leaves the loop with
// `break`, never with a return, so that the cleanup at the end runs.
void HttpTestServer::serve_connection(int fd) {
  Reader reader(fd);
  while (true) {
    auto head = reader.read_head();
    if (!head) break;
    auto request = parse_head(*head);
    if (!request) {
      send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    const auto expect = request->header("expect");
    // A client that sent this header may hold its body back until it sees the interim answer, so
    // it must go out before the body is read.
    if (expect && text::equals_ignore_ascii_case(*expect, "100-continue")) {
      if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) break;
    }
    const auto transfer_encoding = request->header("transfer-encoding");
    // Chunked encoding takes precedence over a length. With neither header the body stays empty.
    if (transfer_encoding && text::equals_ignore_ascii_case(*transfer_encoding, "chunked")) {
      auto body = read_chunked_body(reader);
      if (!body) break;
      request->body = std::move(*body);
    } else if (const auto length = request->header("content-length")) {
      std::size_t size = 0;
      try {
        size = std::stoul(*length);
      } catch (...) {
        break;
      }
      if (size > kMaxRequestBytes) break;
      auto body = reader.read_exact(size);
      if (!body) break;
      request->body = std::move(*body);
    }
    const bool close_after = wants_close(*request);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is sent, so a test that has received its reply will find the
      // request in requests().
      requests_.push_back(*request);
    }
    changed_.notify_all();

    ScriptedResponse response = respond_to(*request);
    // The delay applies before a drop as well, and a stop during the delay ends the connection
    // unanswered.
    if (!pause(response.delay) || response.drop_connection) break;

    std::vector<std::string> pieces = response.pieces;
    if (pieces.empty() && !response.body.empty()) pieces.push_back(response.body);
    // Gzip joins the pieces into one stream, so the body goes out as a single piece and
    // `pause_between_pieces` has no effect.
    if (response.gzip) {
      std::string whole;
      for (const auto& piece : pieces) whole += piece;
      pieces = {gzip_compress(whole)};
    }
    // Measured after compression but before a HEAD request clears the pieces: HEAD thus announces
    // the length that GET would send.
    std::size_t body_size = 0;
    for (const auto& piece : pieces) body_size += piece.size();
    if (request->method == "HEAD") pieces.clear();

    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      (response.reason.empty() ? reason_phrase(response.status) : response.reason) +
                      "\r\n";
    switch (response.framing) {
      case ScriptedResponse::Framing::ContentLength:
        out += "Content-Length: " + std::to_string(body_size) + "\r\n";
        break;
      case ScriptedResponse::Framing::Chunked:
        out += "Transfer-Encoding: chunked\r\n";
        break;
      case ScriptedResponse::Framing::UntilClose:
        out += "Connection: close\r\n";
        break;
    }
    if (response.gzip) out += "Content-Encoding: gzip\r\n";
    if (close_after && response.framing != ScriptedResponse::Framing::UntilClose)
      out += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (!send_all(fd, out)) break;

    bool cut = false;
    std::size_t body_sent = 0;
    for (std::size_t i = 0; i < pieces.size() && !cut; ++i) {
      // The pause comes before each piece except the first.
      if (i > 0 && !pause(response.pause_between_pieces)) {
        cut = true;
        break;
      }
      std::string_view piece = pieces[i];
      if (response.drop_after_body_bytes) {
        // The bytes still allowed. With a limit of 5 and pieces "abc" and "defg", the first goes
        // out whole, the second has 2 left and is cut to "de". The min() keeps the unsigned
        // subtraction from wrapping. A limit equal to the body size sends it all and still closes.
        const std::size_t allowed = *response.drop_after_body_bytes - std::min(body_sent, *response.drop_after_body_bytes);
        if (piece.size() >= allowed) {
          piece = piece.substr(0, allowed);
          cut = true;
        }
      }
      body_sent += piece.size();
      // An empty piece would be written as a chunk of size 0, which ends a chunked body early.
      if (piece.empty()) continue;
      if (response.framing == ScriptedResponse::Framing::Chunked) {
        char size_line[32];
        // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
        if (!send_all(fd, size_line) || !send_all(fd, piece) || !send_all(fd, "\r\n")) cut = true;
      } else if (!send_all(fd, piece)) {
        cut = true;
      }
    }
    // Leaves before the final chunk is written, so a chunked client can tell that the body was cut
    // short.
    if (cut) break;
    if (response.framing == ScriptedResponse::Framing::Chunked &&
        request->method != "HEAD" && !send_all(fd, "0\r\n\r\n"))
      break;
    // Closing is what marks the end of an UntilClose body, whatever the client asked for.
    if (close_after || response.framing == ScriptedResponse::Framing::UntilClose) break;
  }
  {
    std::lock_guard lock(mutex_);
    // Removal and close share one locked section: otherwise the number could be reused for a new
    // socket while still listed, and stop() would shut down the wrong one.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
  }
}

}  // namespace orbitnest::testing
