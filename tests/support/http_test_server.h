#pragma once

// A real HTTP/1.1 server on 127.0.0.1 for the test suites, on a free port chosen by the system.
//
// It answers with scripted responses and records every request it received, so a test can
// check both what the client did with an answer and what the client sent. It never listens on
// any other address.
//
//   testing::HttpTestServer server;                        // listening from here on
//   server.on("/v6/latest/USD", testing::ScriptedResponse::json(R"({"rates":{}})"));
//   auto reply = http::get(server.url("/v6/latest/USD"));
//   EXPECT_EQ(server.requests().at(0).header("user-agent"), "orbitnest/0.1");
//
// Routes are matched by the path of the request target (the query is not part of it), for any
// method unless one is given. A route holds either one response, given to every request, a
// queue of responses given out in turn (the last one repeats), or a handler that builds the
// response from the request. A request that no route takes gets the fallback: 404 unless
// set_fallback says otherwise.
//
// What a scripted response can do besides status, headers and body: wait before answering,
// send its body with chunked transfer encoding or until the connection closes, send it in
// pieces with a pause between them (for streamed replies such as server-sent events), gzip it,
// drop the connection without answering, or drop it after part of the body.
//
// Connections are kept alive as HTTP/1.1 says, so clients that follow redirects on one
// connection work. Every connection has its own thread. All members may be called from any
// thread while the server runs; the destructor (or stop) closes every connection, cuts short
// any pause, and waits for the threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orbitnest::testing {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  // The request target as sent: path and query ("/search?q=x"), or an absolute address when
  // the client talks to the server as a proxy.
  std::string target;
  std::string version;
  HttpHeaderList headers;
  // After undoing a chunked transfer encoding.
  std::string body;

  // The target without its query.
  std::string path() const;
  // The value of the first header of that name, compared ASCII case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedResponse {
  enum class Framing {
    ContentLength,   // "content-length" with the body's size
    Chunked,         // "transfer-encoding: chunked", one chunk per piece
    UntilClose,      // no length: the body ends when the server closes the connection
  };

  int status = 200;
  // Empty: the usual reason phrase of the status.
  std::string reason;
  // Sent as given, after the framing header the server adds itself.
  HttpHeaderList headers;
  // The body, sent in one piece; ignored when `pieces` is not empty.
  std::string body;
  // The body in pieces, written one after another with `pause_between_pieces` in between.
  std::vector<std::string> pieces;
  Framing framing = Framing::ContentLength;
  // Compress the body with gzip and add "content-encoding: gzip".
  bool gzip = false;

  // How long to wait after reading the request before sending anything.
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds pause_between_pieces{0};

  // Close the connection instead of answering.
  bool drop_connection = false;
  // Close the connection after this many body bytes (the headers still announce the whole
  // body), as a server that dies mid-reply would.
  std::optional<std::size_t> drop_after_body_bytes;

  static ScriptedResponse text(std::string body, int status = 200);
  static ScriptedResponse json(std::string body, int status = 200);
  static ScriptedResponse redirect(std::string location, int status = 302);
  // A "text/event-stream" reply, one piece per event, sent chunked.
  static ScriptedResponse event_stream(std::vector<std::string> events,
                                       std::chrono::milliseconds pause = {});
  static ScriptedResponse dropped();
};

using RequestHandler = std::function<ScriptedResponse(const RecordedRequest&)>;

class HttpTestServer {
 public:
  // Starts listening at once on 127.0.0.1 on a free port.
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}", without a final slash.
  std::string base_url() const;
  // base_url() followed by `path_and_query`, which starts with "/".
  std::string url(std::string_view path_and_query) const;

  // Routes for every method (first form) or one method ("GET", "POST"...). Setting a route
  // again replaces it.
  void on(std::string path, ScriptedResponse response);
  void on(std::string method, std::string path, ScriptedResponse response);
  void on_sequence(std::string path, std::vector<ScriptedResponse> responses);
  void on_request(std::string path, RequestHandler handler);
  void set_fallback(RequestHandler handler);

  // Everything received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least `count` requests arrived; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // How many connections were accepted so far.
  std::size_t connection_count() const;

  // Closes everything and joins the threads; the destructor calls it. Safe to call twice.
  void stop();

 private:
  void accept_loop();
  void serve_connection(int fd);
  ScriptedResponse respond_to(const RecordedRequest& request);
  // Waits for `duration` unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds duration);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<RequestHandler>> routes_;
  RequestHandler fallback_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connection_threads_;
  std::size_t connections_ = 0;
  std::thread accept_thread_;
};

}  // namespace orbitnest::testing
