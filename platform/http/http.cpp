/*
 * Runs one blocking HTTP exchange over libcurl and turns the outcome into a Response or an Error.
 * The public senders end in perform, which sets up a fresh handle, points libcurl's callbacks at
 * one Exchange on its stack and reads that record again after the transfer. on_header rebuilds the
 * header list for each reply, then start_body chooses between collecting the body whole and
 * cutting it into lines for the caller's handler. A callback can end the transfer only as a
 * failure, so it leaves the reason in the Exchange's flags.
 */
#include "platform/http/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/text.h"
#include "platform/http/body_cap.h"
#include "platform/http/easy_handle.h"

namespace orbitnest::http {
namespace {

// What the write and header callbacks fill in while the exchange runs.
struct Exchange {
  CURL* handle = nullptr;
  std::size_t max_body_bytes = 0;
  bool follow_redirects = true;
  const LineHandler* on_line = nullptr;
  const ResponseStartHandler* on_start = nullptr;

  Headers headers;
  std::string body;
  // Streaming: the bytes of the line still being received.
  std::string pending_line;
  bool streaming_checked = false;
  bool streaming = false;
  // This flag and the next explain a 0 returned by on_body, which libcurl reports as the same
  // write error.
  bool stopped_by_handler = false;
  bool over_cap = false;
  // The headers of the final response (not a redirect) have all arrived: a failure from here on
  // is one of reading the body, not of reaching the server.
  bool body_begun = false;
};

int current_status(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

// The final response's headers are in: decide how its body is read and tell the caller.
void start_body(Exchange& exchange, int status) {
  // Both on_header and on_body come here, and this check lets just the first call decide. A 200 is
  // streamed; a 404 is not, so its text collects in `body`.
  if (!exchange.on_line || exchange.streaming_checked) return;
  exchange.streaming_checked = true;
  exchange.streaming = status >= 200 && status < 300;
  if (exchange.on_start && *exchange.on_start) (*exchange.on_start)(status, exchange.headers);
}

// libcurl calls this once per header line. Returning another number than the length given would
// abort the transfer, so skipped lines return it too.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  // Every response (a redirect, a "100 Continue") starts with its status line: only the
  // headers of the last one are kept.
  if (line.starts_with("HTTP/")) {
    exchange.headers.clear();
    return length;
  }
  // A blank line closes the header block. With redirects followed, a 302 with a Location is not
  // final, while a 302 without one is; a 100 is not final either, its status being below 200.
  if (text::trim_ascii(line).empty()) {
    const int status = current_status(exchange.handle);
    const bool followed = exchange.follow_redirects && status >= 300 && status < 400 &&
                          std::any_of(exchange.headers.begin(), exchange.headers.end(),
                                      [](const Header& header) {
                                        return text::equals_ignore_ascii_case(header.name,
                                                                              "location");
                                      });
    exchange.body_begun = status >= 200 && !followed;
    if (exchange.body_begun) start_body(exchange, status);
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  exchange.headers.push_back({std::string(text::trim_ascii(line.substr(0, colon))),
                              std::string(text::trim_ascii(line.substr(colon + 1)))});
  return length;
}

// Hands every complete line of `exchange.pending_line` to the handler; false when it asked to
// stop.
bool deliver_lines(Exchange& exchange) {
  // For "a\r\nb\nc" the handler gets "a" and "b", and "c" stays in the buffer until more bytes
  // arrive.
  std::size_t start = 0;
  while (true) {
    const auto newline = exchange.pending_line.find('\n', start);
    if (newline == std::string::npos) break;
    std::string_view line(exchange.pending_line.data() + start, newline - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = newline + 1;
    if (!(*exchange.on_line)(line)) {
      exchange.stopped_by_handler = true;
      return false;
    }
  }
  exchange.pending_line.erase(0, start);
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  start_body(exchange, current_status(exchange.handle));
  if (exchange.streaming) {
    exchange.pending_line.append(data, length);
    if (!deliver_lines(exchange)) return 0;
    // Measured after delivery, so just the unfinished line counts: a long stream of short lines
    // does not reach the cap.
    if (exchange.pending_line.size() > exchange.max_body_bytes) {
      exchange.over_cap = true;
      return 0;
    }
    return length;
  }
  // Checked before appending, so the stored body cannot pass the cap: with a cap of 10 and 8 bytes
  // held, 2 more fit and 3 fail.
  if (exchange.body.size() + length > exchange.max_body_bytes) {
    exchange.over_cap = true;
    return 0;
  }
  exchange.body.append(data, length);
  return length;
}

Result<Response> perform(const Request& request, const LineHandler* on_line,
                         const ResponseStartHandler* on_start = nullptr) {
  auto handle = detail::new_easy_handle();
  if (!handle) return std::move(handle).error();
  CURL* curl = handle->get();

  // libcurl keeps raw pointers to this record and to the settings below, so both must stay in
  // place until the transfer has ended.
  Exchange exchange;
  exchange.handle = curl;
  exchange.max_body_bytes = request.max_body_bytes;
  exchange.on_line = on_line;
  exchange.on_start = on_start;
  exchange.follow_redirects = request.follow_redirects;

  detail::ExchangeSettings settings;
  if (auto applied = detail::apply_settings(curl, request, settings); !applied)
    return std::move(applied).error();
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (!on_line) {
    // Refuse a declared oversize body before reading any of it.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.max_body_bytes));
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);

  const CURLcode code = detail::perform(curl, request.stop);
  // Tested ahead of other failures, because a body found too long while reading looks like a plain
  // write error; a length declared up front has its own code.
  if (exchange.over_cap || code == CURLE_FILESIZE_EXCEEDED) {
    return Error(fmt::format("request to {} failed", request.url),
                 Error(fmt::format("response body exceeds {} bytes", request.max_body_bytes)));
  }
  // A write error caused by the handler's false is a normal end.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && exchange.stopped_by_handler)) {
    return detail::transfer_error(code, settings, request, exchange.body_begun);
  }

  Response response;
  response.status = current_status(curl);
  response.headers = std::move(exchange.headers);
  response.body = std::move(exchange.body);
  // The text belongs to the handle, which is freed on return, so it is copied.
  if (char* final_url = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) {
    response.url = final_url;
  }
  if (char* target = nullptr; !request.follow_redirects &&
                              curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
                              target) {
    response.redirect_url = target;
  }
  // A reply without a body never reached on_body.
  if (on_line && !exchange.streaming_checked && on_start && *on_start) {
    (*on_start)(response.status, response.headers);
  }
  // A handler that has said stop must not be called again; its answer to this last line is ignored
  // because the body is over.
  if (exchange.streaming && !exchange.stopped_by_handler && !exchange.pending_line.empty()) {
    std::string_view last = exchange.pending_line;
    if (last.ends_with('\r')) last.remove_suffix(1);
    (*on_line)(last);
  }
  return response;
}

}  // namespace

// The view points into this Response's headers and is valid only while they are unchanged. An
// absent header gives nullopt, an empty one an empty view.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (text::equals_ignore_ascii_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

Result<Response> send(const Request& request) { return perform(request, nullptr); }

Result<Response> send_streaming(const Request& request, const LineHandler& on_line) {
  return perform(request, &on_line);
}

Result<Response> send_streaming(const Request& request, const LineHandler& on_line,
                                const ResponseStartHandler& on_start) {
  return perform(request, &on_line, &on_start);
}

// Leaves the other Request fields at their defaults, including a stop token that can never be
// triggered; a cancellable exchange needs its own Request passed to send.
Result<Response> get(std::string url, Headers headers, std::chrono::milliseconds timeout) {
  Request request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.timeout = timeout;
  return send(request);
}

Result<Response> post(std::string url, std::string body, Headers headers,
                      std::chrono::milliseconds timeout) {
  Request request;
  request.method = Method::Post;
  request.url = std::move(url);
  request.body = std::move(body);
  request.headers = std::move(headers);
  request.timeout = timeout;
  return send(request);
}

}  // namespace orbitnest::http
