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

Result<void> start(Transfer& transfer) {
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

std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value && *value) {
      list += ',';
      list += value;
      break;
    }
  }
  return list;
}

}  // namespace

Result<void> download(const Request& request, const BodyReceiver& receiver) {
  // Sets up libcurl's global state once, as send does.
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!initialised) return Error("could not start an HTTP exchange");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return Error("could not start an HTTP exchange");
  CURL* curl = handle.get();

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr, &curl_slist_free_all);
  for (const auto& header : request.headers) {
    curl_slist* extended = curl_slist_append(header_list.get(), (header.name + ": " + header.value).c_str());
    if (!extended) return Error("could not build the request headers");
    header_list.release();
    header_list.reset(extended);
  }

  Transfer transfer;
  transfer.handle = curl;
  transfer.receiver = &receiver;
  const std::string no_proxy = no_proxy_list();
  char error_buffer[CURL_ERROR_SIZE] = {0};
  const long timeout_ms = static_cast<long>(std::max<std::int64_t>(1, request.timeout.count()));

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 64L * 1024L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (header_list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  const CURLcode code = curl_easy_perform(curl);
  if (transfer.receiver_error) return std::move(*transfer.receiver_error);
  if (code != CURLE_OK) {
    std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) detail = fmt::format("timed out after {} ms", request.timeout.count());
    return Error(fmt::format("request to {} failed", request.url), Error(detail));
  }
  // A reply without a body never reached on_body.
  if (!transfer.started) return start(transfer);
  return {};
}

}  // namespace orbitnest::http
