#pragma once

// Request contexts: the set of cookies, cache and storage a browser uses. The global context is
// the engine's profile; `create_context` makes an isolated one, whose browsers share nothing
// with the others. Cookie managers read and change one context's cookies.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::cef {

struct RequestContextSettings {
  // Where the context keeps its files. The engine keeps an isolated context's pages, cache and
  // storage in memory only; its cookies are kept in this folder between runs.
  std::string cache_path;
  bool persist_session_cookies = false;
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool httponly = false;
  // Seconds since the Unix epoch; none for a session cookie.
  std::optional<double> expires;
};

class CookieManager {
 public:
  explicit CookieManager(std::string browser_context_id)
      : browser_context_id_(std::move(browser_context_id)) {}

  // Blocking calls to the engine, from any thread but the io thread.
  Result<std::vector<Cookie>> get_all_cookies();
  // The cookies the context would send to `url`.
  Result<std::vector<Cookie>> get_cookies_for_url(const std::string& url);
  Result<void> set_cookie(const std::string& url, const Cookie& cookie);
  // Deletes the cookies of `url`'s host (all cookies when `url` is empty), only those named
  // `cookie_name` when it is not empty; gives how many went.
  Result<int> delete_cookies(const std::string& url, const std::string& cookie_name);

 private:
  std::string browser_context_id_;
};

class RequestContext {
 public:
  static std::shared_ptr<RequestContext> get_global_context();
  // None when the engine does not run or refused the context.
  // With a cache path, the context starts with the cookies stored there and stores its own there
  // when it goes away and when the engine shuts down (platform/cef/context_storage.h).
  static std::shared_ptr<RequestContext> create_context(const RequestContextSettings& settings);

  explicit RequestContext(std::string browser_context_id, RequestContextSettings settings = {})
      : browser_context_id_(std::move(browser_context_id)), settings_(std::move(settings)) {}
  ~RequestContext();
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  bool is_global() const { return browser_context_id().empty(); }
  bool is_same(const std::shared_ptr<RequestContext>& other) const;
  const std::string& get_cache_path() const { return settings_.cache_path; }
  bool persists_session_cookies() const { return settings_.persist_session_cookies; }
  // Writes the cookies to the cache path now, as going away would.
  Result<void> store_cookies() const;
  std::shared_ptr<CookieManager> get_cookie_manager() const;
  // Deletes the stored data of each origin (local and session storage, IndexedDB, cache storage,
  // service workers, cookies) and the context's whole HTTP cache. The engine does this only
  // through a page of the context, so a context that shows no page answers an error and keeps
  // its data. Blocking; from any thread but the io thread.
  Result<void> clear_site_data(const std::vector<std::string>& origins);
  // The engine forgets the answers the browser gave it about sites' permissions, in every
  // context: each is back to its starting state, in which the engine asks about nothing and
  // grants nothing, and a page asks the browser again. For when the browser's own rules change.
  static void forget_permission_answers();
  // Forgets the answers given to sign-in and certificate questions.
  void clear_http_auth_credentials();
  void clear_certificate_exceptions();

  // The engine's name of the context; empty for the global one. Any thread.
  std::string browser_context_id() const {
    std::lock_guard lock(id_mutex_);
    return browser_context_id_;
  }
  // The engine was started again: the context is now the new engine's context of that name,
  // made for it (platform/cef/engine/context_storage.h).
  void move_to_engine_context(std::string browser_context_id) {
    std::lock_guard lock(id_mutex_);
    browser_context_id_ = std::move(browser_context_id);
  }

 private:
  mutable std::mutex id_mutex_;
  std::string browser_context_id_;
  RequestContextSettings settings_;
};

}  // namespace orbitnest::cef
