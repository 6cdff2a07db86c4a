#pragma once

// Receiving a response body piece by piece, for files too large to hold in memory (installer
// images). Same guarantees as send (platform/http/http.h): verified TLS, http and https only,
// at most kMaxRedirects redirects, proxies from the environment except for loopback, one
// time-out for the whole exchange. The body is passed on exactly as sent (no decoding), and
// there is no size cap: the receiver decides.

#include <functional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/http/http.h"

namespace orbitnest::http {

struct BodyReceiver {
  // Told the status and headers of the final response (after redirects), once, before the
  // first piece of the body, also when the body is empty. An error ends the exchange.
  std::function<Result<void>(int status, const Headers& headers)> on_start;
  // Each piece of the body in order. An error ends the exchange.
  std::function<Result<void>(std::string_view piece)> on_piece;
};

// Sends a GET (the method and body of `request` are ignored). An error of the receiver is
// returned unchanged; a transport failure is "request to {url} failed" with its cause, also
// when it happens after on_start (a connection cut in the middle of the body).
Result<void> download(const Request& request, const BodyReceiver& receiver);

}  // namespace orbitnest::http
