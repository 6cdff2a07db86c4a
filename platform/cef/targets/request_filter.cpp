// The request filter over the engine's request interception: every request of a page pauses
// on the io thread, the client's resource-request handler decides, and the request goes on
// unchanged, with a new address or headers, or fails as blocked by the client.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "platform/cef/browser_state.h"
#include "platform/cef/client.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/request.h"

namespace orbitnest::cef {

namespace {

// Compares names without regard to ASCII case, as HTTP header names require: "Content-Type" equals
// "content-type". The length test comes first because std::equal is given no end for b and would
// read past a shorter one. The casts matter too: std::tolower is undefined for a negative char.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Scans the list in order, so with repeated headers the first match wins. An absent header and one
// with an empty value both give an empty string.
std::string Request::get_header_by_name(const std::string& name) const {
  for (const auto& [key, value] : headers_)
    if (same_name(key, name))
      return value;
  return {};
}

// Changes at most one entry, the first whose name matches, and keeps that entry's own spelling of
// the name. Without overwrite an existing header stays as it is, even when its value is empty.
void Request::set_header_by_name(const std::string& name,
                                 const std::string& value,
                                 bool overwrite) {
  for (auto& [key, existing] : headers_)
    if (same_name(key, name)) {
      if (overwrite)
        existing = value;
      return;
    }
  headers_.emplace_back(name, value);
}

// The table is indexed by the enum's numeric value, so its order must follow ResourceType exactly;
// a type inserted in the middle of the enum needs its name at the same place here.
const char* resource_type_name(ResourceType type) {
  static const char* const names[] = {
      "main_frame",
      "sub_frame",
      "stylesheet",
      "script",
      "image",
      "font_resource",
      "sub_resource",
      "object",
      "media",
      "worker",
      "shared_worker",
      "prefetch",
      "favicon",
      "xhr",
      "ping",
      "service_worker",
      "csp_report",
      "plugin_resource",
      "navigation_preload_main_frame",
      "navigation_preload_sub_frame",
  };
  const auto index = static_cast<std::size_t>(type);
  // A value past the table, or a negative one turned huge by the cast, falls back to
  // "sub_resource" rather than reading out of bounds.
  return index < std::size(names) ? names[index] : "sub_resource";
}

void MenuModel::add_item(int command_id, const std::string& label) {
  items_.push_back({command_id, label, true});
}

void MenuModel::add_separator() {
  // A separator is an ordinary item with command id -1 and no label, so -1 must not be used as a
  // real command's id.
  items_.push_back({-1, "", true});
}

void MenuModel::insert_item_at(std::size_t index, int command_id, const std::string& label) {
  // The index is clamped to the end: inserting at 10 into a menu of 3 items appends at position 3.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())),
                Item{command_id, label, true});
}

void MenuModel::insert_separator_at(std::size_t index) {
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())),
                Item{-1, "", true});
}

// Changes the first item with this id and stops, so a second item sharing the id keeps its state.
// False means no item has the id.
bool MenuModel::set_enabled(int command_id, bool enabled) {
  for (auto& item : items_)
    if (item.command_id == command_id) {
      item.enabled = enabled;
      return true;
    }
  return false;
}

}  // namespace orbitnest::cef

namespace orbitnest::cef::detail {

namespace {

std::atomic<std::uint64_t> g_next_request_id{1};

// Mirrors whether g_observer is set, so that report_answer can skip the clock and the mutex on
// each request while nobody observes.
std::atomic<bool> g_observing{false};
std::mutex g_observer_mutex;
std::shared_ptr<const RequestAnswerObserver> g_observer;

// Reports how long a request waited, from its receipt to the sending of its answer. The time is
// taken before the lock, so waiting for the mutex is not counted.
void report_answer(std::chrono::steady_clock::time_point received) {
  if (!g_observing.load(std::memory_order_relaxed))
    return;
  const auto waited = std::chrono::steady_clock::now() - received;
  std::shared_ptr<const RequestAnswerObserver> observer;
  {
    // The observer is copied under the lock but called outside it: it may replace itself without
    // deadlock, and the copy keeps it alive if another thread clears it meanwhile.
    std::lock_guard lock(g_observer_mutex);
    observer = g_observer;
  }
  if (observer)
    (*observer)(std::chrono::duration_cast<std::chrono::nanoseconds>(waited));
}

// Reads a string field leniently: a missing key or a value that is not a string gives an empty
// string, so callers need no checks of their own.
std::string str(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Maps the protocol's resource type name to the client's enum. The protocol has one "Document" for
// pages and frames alike, so main_frame tells them apart; a name not listed here becomes
// sub_resource.
ResourceType resource_type(const std::string& type, bool main_frame) {
  if (type == "Document")
    return main_frame ? ResourceType::main_frame : ResourceType::sub_frame;
  if (type == "Stylesheet")
    return ResourceType::stylesheet;
  if (type == "Image")
    return ResourceType::image;
  if (type == "Media")
    return ResourceType::media;
  if (type == "Font")
    return ResourceType::font_resource;
  if (type == "Script")
    return ResourceType::script;
  if (type == "XHR" || type == "Fetch" || type == "EventSource")
    return ResourceType::xhr;
  if (type == "Prefetch")
    return ResourceType::prefetch;
  if (type == "Ping")
    return ResourceType::ping;
  if (type == "CSPViolationReport")
    return ResourceType::csp_report;
  return ResourceType::sub_resource;
}

// "http://host/x" -> "https://host/x": the same address but for the secure scheme.
bool is_https_upgrade(const std::string& from, const std::string& to) {
  return from.starts_with("http://") && to.starts_with("https://") &&
         from.substr(7) == to.substr(8);
}

// Builds the protocol's list of name and value pairs, keeping order and repeated names, which a
// JSON object keyed by name would lose.
json::Value header_array(const HeaderList& headers) {
  json::Value list = json::Value::array();
  for (const auto& [name, value] : headers)
    list.push_back({{"name", name}, {"value", value}});
  return list;
}

// Answers go to the session that paused the request.
void send_browser_session(const std::shared_ptr<BrowserState>& state,
                          const std::string& session_id,
                          const std::string& method,
                          json::Value params) {
  // An empty session id means the page's own session. Otherwise the answer must carry the given
  // id, since a request id is known to the session that paused it; with no connection the message
  // is dropped.
  if (session_id.empty()) {
    send_to_page(state, method, std::move(params));
    return;
  }
  if (auto pipe = connection())
    pipe->send(method, std::move(params), session_id, nullptr);
}

// Sends the decision for one paused request, once.
struct PausedRequest {
  std::shared_ptr<BrowserState> state;
  std::string session_id;
  std::string request_id;
  std::string original_url;
  HeaderList original_headers;
  std::shared_ptr<Request> request;
  std::chrono::steady_clock::time_point received;
  // Claimed by exchange, so when several answers race, even from different threads, the first one
  // is sent and the rest do nothing.
  std::atomic<bool> decided{false};

  // A request nobody decided on goes on as it came rather than hang its page.
  ~PausedRequest() {
    // The request is null if setup stopped before it was made, and go_on would dereference it.
    // After an earlier decision this call has no effect.
    if (request)
      go_on();
  }

  void fail() {
    if (decided.exchange(true))
      return;
    send_browser_session(state, session_id, "Fetch.failRequest",
                         {{"requestId", request_id}, {"errorReason", "BlockedByClient"}});
    report_answer(received);
  }

  // Lets the request proceed, with whatever edits the client made to it by now. An upgrade from
  // http to https is answered with a redirect; any other change travels in the continue message.
  void go_on() {
    if (decided.exchange(true))
      return;
    const std::string url = request->get_url();
    if (url != original_url && is_https_upgrade(original_url, url)) {
      // Only a redirect gives the page the secure origin; a silent rewrite would keep http.
      send_browser_session(
          state, session_id, "Fetch.fulfillRequest",
          {{"requestId", request_id},
           {"responseCode", 307},
           {"responseHeaders", json::Value::array({{{"name", "Location"}, {"value", url}}})},
           {"body", ""}});
      report_answer(received);
      return;
    }
    // Fields left out keep the engine's own values, so an untouched request sends just its id.
    // Changed headers are sent as the whole list, because the protocol replaces the set rather
    // than merging it.
    json::Value params = {{"requestId", request_id}};
    if (url != original_url)
      params["url"] = url;
    if (request->get_header_map() != original_headers)
      params["headers"] = header_array(request->get_header_map());
    send_browser_session(state, session_id, "Fetch.continueRequest", std::move(params));
    report_answer(received);
  }
};

// Hands the decision to the client for asynchronous answers. It shares ownership of the paused
// request, so a client that drops its last callback unanswered runs PausedRequest's destructor,
// and the request goes on.
class FilterCallback : public Callback {
 public:
  explicit FilterCallback(std::shared_ptr<PausedRequest> paused) : paused_(std::move(paused)) {}
  void cont() override { paused_->go_on(); }
  void cancel() override { paused_->fail(); }

 private:
  std::shared_ptr<PausedRequest> paused_;
};

// Answers one sign-in challenge at most once. Dropping the last reference without an answer
// cancels it, unlike a paused request, which then continues.
class SignInCallback : public AuthCallback {
 public:
  SignInCallback(std::shared_ptr<BrowserState> state, std::string session_id,
                 std::string request_id)
      : state_(std::move(state)),
        session_id_(std::move(session_id)),
        request_id_(std::move(request_id)) {}
  ~SignInCallback() override { cancel(); }
  void cont(const std::string& username, const std::string& password) override {
    answer({{"response", "ProvideCredentials"}, {"username", username}, {"password", password}});
  }
  void cancel() override { answer({{"response", "CancelAuth"}}); }

 private:
  void answer(json::Value response) {
    if (answered_.exchange(true))
      return;
    send_browser_session(
        state_, session_id_, "Fetch.continueWithAuth",
        {{"requestId", request_id_}, {"authChallengeResponse", std::move(response)}});
  }
  std::shared_ptr<BrowserState> state_;
  std::string session_id_;
  std::string request_id_;
  std::atomic<bool> answered_{false};
};

}  // namespace

// Turns the engine's pause event into a Request, asks the client's handlers, and sends the
// decision. Each way out either decides at once or leaves a callback that will, so the page is not
// left waiting.
void handle_request_paused(const std::shared_ptr<BrowserState>& state, const json::Value& params,
                           std::chrono::steady_clock::time_point received,
                           const std::string& session_id) {
  auto paused = std::make_shared<PausedRequest>();
  paused->state = state;
  paused->session_id = session_id;
  paused->received = received;
  paused->request_id = str(params, "requestId");
  const json::Value& request = params.contains("request") ? params["request"] : json::Value();
  // The protocol reports the fragment apart from the address. Joining them shows the client the
  // full address, and gives go_on the same string to compare against, so an unedited request does
  // not look changed.
  paused->original_url = str(request, "url") + str(request, "urlFragment");
  if (request.contains("headers") && request["headers"].is_object())
    for (const auto& [name, value] : request["headers"].items())
      paused->original_headers.emplace_back(name,
                                            value.is_string() ? value.get<std::string>() : "");
  const std::string frame_id = str(params, "frameId");
  // A page's top frame has the same id as its target, so equality marks the main frame and any
  // other id a sub-frame.
  const bool main_frame = frame_id == state->target();
  const ResourceType type = resource_type(str(params, "resourceType"), main_frame);
  paused->request = std::make_shared<Request>(paused->original_url, str(request, "method"),
                                              paused->original_headers, type, g_next_request_id++);

  auto handler = state->client ? state->client->get_request_handler() : nullptr;
  if (!handler) {
    paused->go_on();
    return;
  }
  auto browser = browser_handle(state);
  auto frame = std::make_shared<Frame>(state, frame_id, main_frame);
  bool disable_default_handling = false;
  const bool is_navigation = type == ResourceType::main_frame || type == ResourceType::sub_frame;
  std::shared_ptr<ResourceRequestHandler> resource_handler;
  try {
    resource_handler =
        handler->get_resource_request_handler(browser, frame, paused->request, is_navigation, false,
                                              str(request, "initiator"), disable_default_handling);
    if (!resource_handler) {
      paused->go_on();
      return;
    }
    auto callback = std::make_shared<FilterCallback>(paused);
    // The handler gets the same Request object that paused holds, so its edits to address or
    // headers are what go_on reads afterwards.
    switch (resource_handler->on_before_resource_load(browser, frame, paused->request, callback)) {
      case ReturnValue::cancel:
        paused->fail();
        break;
      case ReturnValue::continue_:
        paused->go_on();
        break;
      case ReturnValue::continue_async:
        break;  // the callback decides
    }
  } catch (...) {
    // A filter that fails lets the request go on as it came.
    paused->go_on();
  }
}

void handle_auth_required(const std::shared_ptr<BrowserState>& state, const json::Value& params,
                          const std::string& session_id) {
  const std::string request_id = str(params, "requestId");
  const json::Value& challenge =
      params.contains("authChallenge") ? params["authChallenge"] : json::Value();
  const std::string origin = str(challenge, "origin");
  std::string host = origin;
  int port = 0;
  if (auto scheme_end = host.find("://"); scheme_end != std::string::npos) {
    // The scheme must be read before it is cut off; it supplies the default port, which an
    // explicit one replaces below. An origin without "://" starts from port 0.
    const bool https = host.starts_with("https");
    host = host.substr(scheme_end + 3);
    port = https ? 443 : 80;
  }
  if (auto colon = host.rfind(':');
      colon != std::string::npos && host.find(']') == std::string::npos) {
    port = std::atoi(host.c_str() + colon + 1);
    host = host.substr(0, colon);
  }
  auto callback = std::make_shared<SignInCallback>(state, session_id, request_id);
  auto handler = state->client ? state->client->get_request_handler() : nullptr;
  // With no handler, or one that returns false, the challenge is cancelled here. If the client
  // already answered through the callback, this cancel does nothing.
  if (!handler || !handler->get_auth_credentials(
                      browser_handle(state), origin, str(challenge, "source") == "Proxy", host,
                      port, str(challenge, "realm"), str(challenge, "scheme"), callback))
    callback->cancel();
}

// Turns the engine's error text into its numeric code, with or without the "net::" prefix:
// "net::ERR_TIMED_OUT" gives -7. Unknown or empty text gives -2, the same as ERR_FAILED.
int network_error_code(std::string_view text) {
  if (text.starts_with("net::"))
    text.remove_prefix(5);
  static const std::pair<std::string_view, int> codes[] = {
      {"ERR_FAILED", -2},
      {"ERR_ABORTED", -3},
      {"ERR_INVALID_ARGUMENT", -4},
      {"ERR_FILE_NOT_FOUND", -6},
      {"ERR_TIMED_OUT", -7},
      {"ERR_ACCESS_DENIED", -10},
      {"ERR_BLOCKED_BY_CLIENT", -20},
      {"ERR_BLOCKED_BY_RESPONSE", -27},
      {"ERR_CONNECTION_CLOSED", -100},
      {"ERR_CONNECTION_RESET", -101},
      {"ERR_CONNECTION_REFUSED", -102},
      {"ERR_CONNECTION_ABORTED", -103},
      {"ERR_CONNECTION_FAILED", -104},
      {"ERR_NAME_NOT_RESOLVED", -105},
      {"ERR_INTERNET_DISCONNECTED", -106},
      {"ERR_SSL_PROTOCOL_ERROR", -107},
      {"ERR_ADDRESS_INVALID", -108},
      {"ERR_ADDRESS_UNREACHABLE", -109},
      {"ERR_CONNECTION_TIMED_OUT", -118},
      {"ERR_CERT_COMMON_NAME_INVALID", -200},
      {"ERR_CERT_DATE_INVALID", -201},
      {"ERR_CERT_AUTHORITY_INVALID", -202},
      {"ERR_INVALID_URL", -300},
      {"ERR_DISALLOWED_URL_SCHEME", -301},
      {"ERR_UNKNOWN_URL_SCHEME", -302},
      {"ERR_TOO_MANY_REDIRECTS", -310},
      {"ERR_UNSAFE_REDIRECT", -311},
      {"ERR_UNSAFE_PORT", -312},
      {"ERR_INVALID_RESPONSE", -320},
      {"ERR_EMPTY_RESPONSE", -324},
      {"ERR_INVALID_HTTP_RESPONSE", -370},
  };
  // A name must match whole, up to the end or a dot, so that a longer name sharing a prefix is not
  // mistaken for it: "ERR_FAILED_X" does not match ERR_FAILED. The size test comes before the
  // index, which keeps the read in bounds.
  for (const auto& [name, code] : codes)
    if (text.starts_with(name) && (text.size() == name.size() || text[name.size()] == '.'))
      return code;
  return -2;
}

}  // namespace orbitnest::cef::detail

namespace orbitnest::cef {

// Replaces the observer; an empty function removes it. A report already under way on another
// thread holds its own reference, so the old observer may still be called shortly after this
// returns.
void set_request_answer_observer(RequestAnswerObserver observer) {
  std::lock_guard lock(detail::g_observer_mutex);
  detail::g_observer =
      observer ? std::make_shared<const RequestAnswerObserver>(std::move(observer)) : nullptr;
  // Set under the same lock as the pointer, so concurrent calls cannot leave the flag and the
  // observer disagreeing.
  detail::g_observing = detail::g_observer != nullptr;
}

}  // namespace orbitnest::cef
