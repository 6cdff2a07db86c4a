#pragma once

// What every libcurl exchange of this layer shares: the handle with libcurl's global state set
// up once, the request's header list, the settings that make an exchange ours (protocols,
// redirects, time-out, certificate checks, loopback hosts never proxied) and the error of a
// failed transfer. Internal to platform/http.

#include <curl/curl.h>

#include <memory>
#include <stop_token>
#include <string>

#include "platform/base/result.h"
#include "platform/http/http.h"

namespace orbitnest::http::detail {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

Result<EasyHandle> new_easy_handle();

// The request's headers as libcurl takes them (none: an empty list).
Result<HeaderList> header_list(const Request& request);

// Storage the settings point into; it must outlive the transfer.
struct ExchangeSettings {
  std::string no_proxy;
  HeaderList headers;
  char error_buffer[CURL_ERROR_SIZE] = {0};
};

// Applies the shared settings of `request` (address, method and body, headers, time-out) to
// `curl`; `settings` keeps what they point to.
Result<void> apply_settings(CURL* curl, const Request& request, ExchangeSettings& settings);

// Runs the transfer set up on `curl` to its end. A stop request of `stop` ends it at once with
// CURLE_ABORTED_BY_CALLBACK, also while it waits for a silent server.
CURLcode perform(CURL* curl, const std::stop_token& stop);

// The error of a transfer that ended with `code`. `body_begun`: the final reply's headers had
// all arrived, so it was the body that could not be read.
Error transfer_error(CURLcode code, const ExchangeSettings& settings, const Request& request,
                     bool body_begun);

}  // namespace orbitnest::http::detail
