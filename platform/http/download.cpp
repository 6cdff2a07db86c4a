/*
 * Streams a response to a BodyReceiver while libcurl runs the exchange. download points curl's
 * callbacks at a Transfer on its stack: on_header gathers the headers, and on_body reports the
 * start before handing over the first piece. An error from the receiver is parked in the Transfer,
 * because curl's callbacks can only return a byte count, and download returns it once perform is
 * done.
 */
#include "platform/http/download.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/http/easy_handle.h"

namespace orbitnest::http {
namespace {

struct Transfer {
  CURL* handle = nullptr;
  const BodyReceiver* receiver = nullptr;
  Headers headers;
  bool started = false;
  // The receiver's own error, returned as it is.
  std::optional<Error> receiver_error;
};

// Called at the first piece of body or, when there is none, after the exchange. libcurl does not
// pass on the bodies of redirects it follows, so by then the status and headers are those of the
// final response.
Result<void> start(Transfer& transfer) {
  // Set before the receiver is called, so that on_start runs at most once even if it fails.
  transfer.started = true;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (!transfer.receiver->on_start) return {};
  return transfer.receiver->on_start(static_cast<int>(status), transfer.headers);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // Each response of a redirect chain starts with its status line; keep the last one's headers.
  if (line.starts_with("HTTP/")) {
    transfer.headers.clear();
    return length;
  }
  const auto colon = line.find(':');
  // The blank line that ends the headers has no colon. The full length is still returned, as any
  // other count makes curl abort.
  if (colon == std::string_view::npos) return length;
  transfer.headers.push_back({std::string(text::trim_ascii(line.substr(0, colon))),
                              std::string(text::trim_ascii(line.substr(colon + 1)))});
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.started) {
    if (auto started = start(transfer); !started) {
      transfer.receiver_error = std::move(started).error();
      // Taking fewer bytes than offered makes curl end the transfer with a write error.
      return 0;
    }
  }
  if (transfer.receiver->on_piece) {
    if (auto taken = transfer.receiver->on_piece(std::string_view(data, length)); !taken) {
      transfer.receiver_error = std::move(taken).error();
      return 0;
    }
  }
  return length;
}

}  // namespace

Result<void> download(const Request& request, const BodyReceiver& receiver) {
  auto handle = detail::new_easy_handle();
  if (!handle) return std::move(handle).error();
  CURL* curl = handle->get();

  Transfer transfer;
  transfer.handle = curl;
  transfer.receiver = &receiver;
  // Holds the header list and error buffer that curl only points to, so it has to stay alive until
  // perform returns.
  detail::ExchangeSettings settings;
  if (auto applied = detail::apply_settings(curl, request, settings); !applied)
    return std::move(applied).error();
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 64L * 1024L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = detail::perform(curl, request.stop);
  // Checked before the code, which in this case would only report curl's write error.
  if (transfer.receiver_error) return std::move(*transfer.receiver_error);
  if (code != CURLE_OK) return detail::transfer_error(code, settings, request, transfer.started);
  // A reply without a body never reached on_body.
  if (!transfer.started) return start(transfer);
  return {};
}

}  // namespace orbitnest::http
