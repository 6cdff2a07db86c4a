/*
 * Holds the steps an exchange goes through on a libcurl easy handle. A caller gets a handle from
 * new_easy_handle, configures it with apply_settings, runs it with perform and turns a failing
 * code into an Error with transfer_error. The ExchangeSettings and the Request are shared by these
 * steps and must outlive perform, because curl keeps pointers into both. perform blocks the
 * calling thread, but a stop token can end it early from another one.
 */
#include "platform/http/easy_handle.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/http/body_cap.h"

namespace orbitnest::http::detail {
namespace {

// Loopback servers (local model servers, DevTools, tests) are never reached through a proxy.
constexpr std::string_view kLoopbackHosts = "localhost,127.0.0.1,::1";

// The loopback hosts plus whatever the environment already exempts from the proxy.
std::string no_proxy_list() {
  std::string list(kLoopbackHosts);
  // Setting CURLOPT_NOPROXY makes curl ignore these variables, so their value is carried over
  // here. The first non-empty one wins, the lower-case name being tried first.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value && *value) {
      list += ',';
      list += value;
      break;
    }
  }
  return list;
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// How long one wait for the sockets may last; a stop request wakes it sooner.
constexpr int kPollLimitMs = 1000;

}  // namespace

Result<EasyHandle> new_easy_handle() {
  static std::once_flag once;
  static bool initialised = false;
  // Global initialisation runs once per process. Its outcome is kept, so after a failure every
  // later call fails as well.
  std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!initialised) return Error("could not start an HTTP exchange");
  EasyHandle handle(curl_easy_init());
  if (!handle) return Error("could not start an HTTP exchange");
  return handle;
}

Result<HeaderList> header_list(const Request& request) {
  std::vector<std::string> lines;
  for (const auto& header : request.headers) lines.push_back(header.name + ": " + header.value);
  // Without this, a POST body over 1 KiB would first wait up to a second for "100 Continue".
  if (request.method == Method::Post) lines.push_back("Expect:");
  HeaderList list;
  for (const auto& line : lines) {
    // On failure curl returns null and leaves the old list alone, which `list` still owns and
    // frees.
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (!extended) return Error("could not build the request headers");
    // The returned head belongs to the same list, so ownership is given up first; a plain reset
    // would free nodes still in use.
    list.release();
    list.reset(extended);
  }
  return list;
}

Result<void> apply_settings(CURL* curl, const Request& request, ExchangeSettings& settings) {
  auto headers = header_list(request);
  if (!headers) return std::move(headers).error();
  settings.headers = std::move(*headers);
  settings.no_proxy = no_proxy_list();
  // To CURLOPT_TIMEOUT_MS 0 means no limit at all, so a time-out of 0 or less becomes 1 ms.
  const long timeout_ms = static_cast<long>(std::max<std::int64_t>(1, request.timeout.count()));

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, settings.error_buffer);
  // Keeps curl from using signals for its time-outs, which would be a hazard in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to be issued for the host name being contacted.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_NOPROXY, settings.no_proxy.c_str());
  if (settings.headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, settings.headers.get());
  if (request.method == Method::Post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl does not copy the body, so the request must stay unchanged until the transfer ends. The
    // explicit size lets the body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  return {};
}

CURLcode perform(CURL* curl, const std::stop_token& stop) {
  if (!stop.stop_possible()) return curl_easy_perform(curl);
  if (stop.stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
  // The multi interface, unlike curl_easy_perform, can be woken from another thread.
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_FAILED_INIT;
  // The inner block makes `wake` go away before the multi handle does: its destructor waits for a
  // callback running on another thread, so no wake-up can reach a freed handle.
  CURLcode result = CURLE_OK;
  {
    // A wake-up that comes before the wait still ends the next wait at once.
    std::stop_callback wake(stop, [&multi] { curl_multi_wakeup(multi.get()); });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int left = 0;
        // Stays a failure unless a completion message for this very handle supplies the real
        // result.
        result = CURLE_FAILED_INIT;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
          if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            result = message->data.result;
        }
        break;
      }
      // Comes after the check for completion, so a transfer that finished just as the stop arrived
      // keeps its own result.
      if (stop.stop_requested()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (curl_multi_poll(multi.get(), nullptr, 0, kPollLimitMs, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
  }
  // The easy handle must leave the multi handle before either is cleaned up; the caller can still
  // query it afterwards, as download does for the status.
  curl_multi_remove_handle(multi.get(), curl);
  return result;
}

Error transfer_error(CURLcode code, const ExchangeSettings& settings, const Request& request,
                     bool body_begun) {
  // curl's own buffer holds the more specific text; when it is empty, the general description of
  // the code is used.
  std::string message = settings.error_buffer[0] ? settings.error_buffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      message = fmt::format("timed out after {} ms", request.timeout.count());
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      message = "cancelled";
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      message = fmt::format("more than {} redirects", kMaxRedirects);
      break;
    default:
      break;
  }
  const std::string outer = fmt::format("request to {} failed", request.url);
  // The extra cause in the middle is the one failed_reading_body looks for.
  if (body_begun) return Error(outer, Error(std::string(kBodyNotReadInFull), Error(message)));
  return Error(outer, Error(message));
}

}  // namespace orbitnest::http::detail
