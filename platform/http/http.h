#pragma once

// The HTTP client every network feature uses: HTTP/1.1 over plain TCP or TLS 1.2+, one blocking
// exchange per call, meant for worker threads (never the UI thread). Any number of threads may
// send at once; each call has its own connection.
//
// What every exchange gets, with no way for a caller to turn it off:
// - servers are verified against the system's store of root certificates, host name included;
// - only http and https, also when following redirects (at most kMaxRedirects of them);
// - gzip-encoded bodies are decoded; the body-size cap counts decoded bytes;
// - the proxy environment variables (http_proxy, https_proxy, all_proxy, no_proxy) are
//   honoured, except that loopback addresses are always reached directly;
// - one time-out bounds the whole exchange: connecting, sending and receiving;
// - a stop request of the request's stop token ends the exchange at once.
//
// A reply with an error status (404, 500...) is a Response like any other: callers judge the
// status. Only transport failures are errors: no connection, time-out, broken TLS, a cut-off
// body, too many redirects, a body over the cap.
//
// Features that talk to a remote service keep its base address in one record of their own
// (the exchange-rate source, a provider's endpoint...) and take it as a parameter, so their
// tests point it at a local server on 127.0.0.1 (tests/support/http_test_server.h).

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::http {

inline constexpr int kMaxRedirects = 10;
// What a body read whole as text may hold unless the caller sets its own bound.
inline constexpr std::size_t kDefaultMaxBodyBytes = 10 * 1024 * 1024;

struct Header {
  std::string name;
  std::string value;

  friend bool operator==(const Header&, const Header&) = default;
};
using Headers = std::vector<Header>;

enum class Method { Get, Post };

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  // Sent as is for a POST; give its "content-type" in `headers`.
  std::string body;
  // For the whole exchange, redirects included.
  std::chrono::milliseconds timeout{30'000};
  // A longer body (after decoding) fails the exchange instead of filling memory.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // Off: a redirect is returned as the response (with `redirect_url`), so that the request's
  // headers and body never reach another host.
  bool follow_redirects = true;
  // A stop request ends the exchange at once with a "cancelled" error, also while the server
  // keeps silent: quitting must not wait for a stalled fetch to time out.
  std::stop_token stop;
};

struct Response {
  int status = 0;
  // The headers of the final response (after redirects), in the order received.
  Headers headers;
  std::string body;
  // Where the final response came from.
  std::string url;
  // A redirect that was not followed: where it points, as an absolute address.
  std::string redirect_url;

  // The first header of that name, compared ASCII case-insensitively.
  std::optional<std::string_view> header(std::string_view name) const;
  bool is_success() const { return status >= 200 && status < 300; }
};

Result<Response> send(const Request& request);

Result<Response> get(std::string url, Headers headers = {},
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000));
Result<Response> post(std::string url, std::string body, Headers headers = {},
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000));

// Called with each line of a streamed body, without its line ending ("\n" or "\r\n"); a last
// line without an ending is delivered when the body ends. Return false to stop reading: the
// exchange then ends early and counts as a success.
using LineHandler = std::function<bool(std::string_view line)>;

// Like send, but a successful (2xx) body is handed to `on_line` line by line as it arrives,
// for server-sent events; the Response then has an empty body. Any other status keeps its
// body in the Response, so callers can show the server's error text. `max_body_bytes` bounds
// the length of one line here, not the whole stream.
Result<Response> send_streaming(const Request& request, const LineHandler& on_line);

// Told the status and headers of the final response as soon as they are in, before its first
// line, so a caller can decide how to read the lines (a "content-type" of server-sent events,
// say) and knows that the server answered even when the body then fails.
using ResponseStartHandler = std::function<void(int status, const Headers& headers)>;
Result<Response> send_streaming(const Request& request, const LineHandler& on_line,
                                const ResponseStartHandler& on_start);

}  // namespace orbitnest::http
