// Request contexts over the engine's browser contexts: the global one is the engine's profile;
// an isolated one is a browser context of its own, kept in memory only.

#include "platform/cef/request_context.h"

#include <algorithm>

#include "platform/cef/browser_state.h"
#include "platform/cef/engine/context_storage.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/testing/test_engine.h"

namespace orbitnest::cef {

using namespace detail;

namespace {

Result<json::Value> call_engine(const std::string& method, json::Value params) {
  auto pipe = connection();
  if (!pipe)
    return Error(method + ": the engine does not run");
  return pipe->call(method, std::move(params));
}

json::Value with_context(json::Value params, const std::string& browser_context_id) {
  if (!browser_context_id.empty())
    params["browserContextId"] = browser_context_id;
  return params;
}

Cookie cookie_from(const json::Value& value) {
  Cookie cookie;
  cookie.name = value.value("name", "");
  cookie.value = value.value("value", "");
  cookie.domain = value.value("domain", "");
  cookie.path = value.value("path", "/");
  cookie.secure = value.value("secure", false);
  cookie.httponly = value.value("httpOnly", false);
  if (!value.value("session", true))
    cookie.expires = value.value("expires", 0.0);
  return cookie;
}

json::Value cookie_to(const Cookie& cookie, const std::string& url) {
  json::Value value = {{"name", cookie.name},
                       {"value", cookie.value},
                       {"path", cookie.path},
                       {"secure", cookie.secure},
                       {"httpOnly", cookie.httponly}};
  if (!cookie.domain.empty())
    value["domain"] = cookie.domain;
  else
    value["url"] = url;
  if (cookie.expires)
    value["expires"] = *cookie.expires;
  return value;
}

// The host of an address: "https://a.example:8443/x" -> "a.example".
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether a cookie of `domain` goes to `host`.
bool domain_matches(std::string domain, const std::string& host) {
  if (domain.starts_with("."))
    domain.erase(0, 1);
  return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
}

}  // namespace

Result<std::vector<Cookie>> CookieManager::get_all_cookies() {
  auto reply =
      call_engine("Storage.getCookies", with_context(json::Value::object(), browser_context_id_));
  if (!reply)
    return reply.error();
  std::vector<Cookie> cookies;
  for (const auto& value : reply->value("cookies", json::Value::array()))
    cookies.push_back(cookie_from(value));
  return cookies;
}

Result<std::vector<Cookie>> CookieManager::get_cookies_for_url(const std::string& url) {
  auto all = get_all_cookies();
  if (!all)
    return all.error();
  const std::string host = host_of(url);
  std::vector<Cookie> matching;
  for (auto& cookie : *all)
    if (domain_matches(cookie.domain, host))
      matching.push_back(std::move(cookie));
  return matching;
}

Result<void> CookieManager::set_cookie(const std::string& url, const Cookie& cookie) {
  auto reply = call_engine("Storage.setCookies",
                           with_context({{"cookies", json::Value::array({cookie_to(cookie, url)})}},
                                        browser_context_id_));
  if (!reply)
    return reply.error().context("could not set the cookie " + cookie.name);
  return {};
}

// The engine can only clear a context's cookies as a whole: the ones that stay are set again.
Result<int> CookieManager::delete_cookies(const std::string& url, const std::string& cookie_name) {
  auto all = get_all_cookies();
  if (!all)
    return all.error();
  const std::string host = url.empty() ? "" : host_of(url);
  std::vector<Cookie> kept;
  int deleted = 0;
  for (auto& cookie : *all) {
    const bool goes = (host.empty() || domain_matches(cookie.domain, host)) &&
                      (cookie_name.empty() || cookie.name == cookie_name);
    if (goes)
      ++deleted;
    else
      kept.push_back(std::move(cookie));
  }
  if (deleted == 0)
    return 0;
  auto cleared =
      call_engine("Storage.clearCookies", with_context(json::Value::object(), browser_context_id_));
  if (!cleared)
    return cleared.error();
  if (!kept.empty()) {
    json::Value list = json::Value::array();
    for (const auto& cookie : kept)
      list.push_back(cookie_to(cookie, ""));
    auto restored =
        call_engine("Storage.setCookies", with_context({{"cookies", list}}, browser_context_id_));
    if (!restored)
      return restored.error().context("cookies that should have stayed were lost");
  }
  return deleted;
}

std::shared_ptr<RequestContext> RequestContext::get_global_context() {
  static const auto global = std::make_shared<RequestContext>("");
  return global;
}

std::shared_ptr<RequestContext> RequestContext::create_context(
    const RequestContextSettings& settings) {
  if (auto* engine = testing::TestEngine::current())
    return engine->on_create_context(settings);
  auto reply = call_engine("Target.createBrowserContext", {{"disposeOnDetach", false}});
  if (!reply || !reply->contains("browserContextId"))
    return nullptr;
  auto context =
      std::make_shared<RequestContext>((*reply)["browserContextId"].get<std::string>(), settings);
  start_permissions(context->browser_context_id());
  start_downloads(context->browser_context_id());
  // Made again on the next engine should this one go away by itself.
  track_isolated_context(context);
  // An older context on the same folder may still be alive (its browsers are closing): its
  // cookies go to the folder first, or the new context would start from an older file.
  store_live_contexts_on(context->get_cache_path());
  store_contexts_left_behind(context->get_cache_path());
  // A context whose stored cookies cannot be read still works: it starts without them.
  (void)restore_context_cookies(*context);
  track_stored_context(context);
  return context;
}

RequestContext::~RequestContext() {
  const std::string id = browser_context_id();
  if (id.empty())
    return;
  stop_permissions(id);
  // The last holder may let go on the connection's reading thread (a browser's close report),
  // where storing would wait for itself and the cookies would be lost.
  if (auto pipe = connection(); pipe && !pipe->closed() && pipe->is_reading_thread() &&
                                !get_cache_path().empty()) {
    detail::leave_for_storing(
        {id, get_cache_path(), persists_session_cookies()});
    return;
  }
  (void)store_context_cookies(*this);
  // Its pages close with it.
  if (auto pipe = connection())
    pipe->send("Target.disposeBrowserContext", {{"browserContextId", id}}, {},
               nullptr);
}

Result<void> RequestContext::store_cookies() const {
  return store_context_cookies(*this);
}

bool RequestContext::is_same(const std::shared_ptr<RequestContext>& other) const {
  return other && other->browser_context_id() == browser_context_id();
}

std::shared_ptr<CookieManager> RequestContext::get_cookie_manager() const {
  return std::make_shared<CookieManager>(browser_context_id());
}

Result<void> RequestContext::clear_site_data(const std::vector<std::string>& origins) {
  auto pipe = connection();
  if (!pipe)
    return Error("clearing site data: the engine does not run");
  const std::string session = page_session_in_context(browser_context_id());
  if (session.empty())
    return Error("clearing site data: no page of this profile is open");
  std::optional<Error> first_error;
  for (const std::string& origin : origins) {
    auto cleared = pipe->call("Storage.clearDataForOrigin",
                              {{"origin", origin}, {"storageTypes", "all"}}, session);
    if (!cleared && !first_error)
      first_error = cleared.error().context("could not clear the data of " + origin);
  }
  if (auto cache = pipe->call("Network.clearBrowserCache", json::Value::object(), session);
      !cache && !first_error)
    first_error = cache.error().context("could not clear the cache");
  if (first_error)
    return *first_error;
  return {};
}

// Answers to sign-in questions live with the pages' contexts; nothing is cached by this layer.
void RequestContext::forget_permission_answers() {
  if (auto* engine = testing::TestEngine::current()) {
    engine->on_forget_permission_answers();
    return;
  }
  forget_permission_answers_of_every_context();
}

void RequestContext::clear_http_auth_credentials() {}
void RequestContext::clear_certificate_exceptions() {}

}  // namespace orbitnest::cef
