/*
 * Carries the cookies of request contexts between the engine and a file in the context's cache
 * folder, over the DevTools connection. Storing fetches the cookies, filters them and replaces the
 * file; restoring reads the file, filters it again, drops what has expired and hands the rest to
 * the engine. Three process-wide lists feed this: contexts with a cache folder, isolated contexts,
 * and plain records of contexts left for storing. Their mutexes are held only while entries are
 * added, copied or taken, and the blocking engine calls come after the unlock.
 */
#include "platform/cef/engine/context_storage.h"

#include <algorithm>
#include <iterator>
#include <chrono>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/request_context.h"
#include "platform/cef/task.h"
#include "platform/files/read_file.h"
#include "platform/files/replace_file.h"
#include "platform/json/json.h"

namespace orbitnest::cef::detail {

namespace fs = std::filesystem;

namespace {

// This limits one call, not a whole pass: storing three contexts may wait up to 15 seconds.
constexpr auto kCallTimeout = std::chrono::seconds(5);
// A cookie file larger than this is not a cookie file.
constexpr std::size_t kMaxStoredBytes = 16 * 1024 * 1024;

// The members of the engine's cookie record that setting a cookie accepts back.
constexpr std::string_view kKeptMembers[] = {"name",     "value",        "domain",    "path",
                                             "secure",   "httpOnly",     "sameSite",  "expires",
                                             "priority", "sourceScheme", "sourcePort"};

// Callers cannot tell the null cases apart, so work tried on the reading thread also fails with
// "the engine does not run".
std::shared_ptr<DevToolsPipe> usable_connection() {
  auto pipe = connection();
  // A blocking call from the pipe's own thread would wait for itself.
  if (!pipe || pipe->closed() || pipe->is_reading_thread())
    return nullptr;
  return pipe;
}

json::Value with_context(json::Value params, const std::string& browser_context_id) {
  // Without this member the protocol means the default browser context, so an empty id must leave
  // it out rather than send an empty string.
  if (!browser_context_id.empty())
    params["browserContextId"] = browser_context_id;
  return params;
}

json::Value with_context(json::Value params, const RequestContext& context) {
  return with_context(std::move(params), context.browser_context_id());
}

// Stored cookies carry no "session" member, so on restoring "expires" decides: 1800000000 is a
// lasting cookie, while -1 or no member at all is a session cookie.
bool is_session_cookie(const json::Value& cookie) {
  return cookie.value("session", !cookie.contains("expires")) ||
         cookie.value("expires", -1.0) <= 0;
}

// Null means leave this cookie out. Storing and restoring share this filter, so session cookies in
// an older file are also dropped once the context no longer keeps them.
json::Value storable(const json::Value& cookie, bool keep_session) {
  if (!cookie.is_object() || !cookie.contains("name") || !cookie.contains("domain"))
    return nullptr;
  const bool session = is_session_cookie(cookie);
  if (session && !keep_session)
    return nullptr;
  json::Value kept = json::Value::object();
  for (std::string_view member : kKeptMembers) {
    auto found = cookie.find(std::string(member));
    if (found != cookie.end())
      kept[std::string(member)] = *found;
  }
  // Without "expires" the engine takes it for a session cookie again, and so does
  // is_session_cookie on the next restore.
  if (session)
    kept.erase("expires");
  return kept;
}

// The references are weak, so being listed does not keep a context alive; users lock them into
// shared pointers before leaving the mutex.
struct Tracked {
  std::mutex mutex;
  std::vector<std::weak_ptr<RequestContext>> contexts;
};

// Never destroyed: the engine may shut down while the process exits.
Tracked& tracked() {
  static Tracked* instance = new Tracked;
  return *instance;
}

// Isolated contexts, whether or not they keep cookies.
Tracked& isolated() {
  static Tracked* instance = new Tracked;
  return *instance;
}

}  // namespace

// An empty cache path would give a relative path in the working folder, so restoring and storing
// return early on one before they get here.
fs::path stored_cookies_path(const std::string& cache_path) {
  return fs::path(cache_path) / std::string(kStoredCookiesFile);
}

// No cache folder, no file and no cookies left after filtering all count as success; only the last
// step needs a running engine.
Result<void> restore_context_cookies(const RequestContext& context) {
  const std::string& folder = context.get_cache_path();
  if (folder.empty())
    return {};
  const fs::path path = stored_cookies_path(folder);
  // One byte over the limit is asked for, so that a file of exactly 16777216 bytes passes and a
  // longer one shows itself by its size.
  files::FileRead read = files::read_file_bytes(path, kMaxStoredBytes + 1);
  if (read.missing())
    return {};
  if (!read.ok())
    return Error(fmt::format("could not read {}: {}", path.string(),
                             std::error_code(read.errno_value, std::generic_category()).message()));
  if (read.bytes.size() > kMaxStoredBytes)
    return Error(fmt::format("{} is too large to hold cookies", path.string()));
  auto parsed = json::parse_strict(read.bytes);
  // Points into parsed, which has to outlive the loop below.
  const json::Value* list = nullptr;
  if (parsed && parsed->is_object() && parsed->contains("cookies"))
    list = &(*parsed)["cookies"];
  if (!list || !list->is_array()) {
    // Kept aside rather than overwritten by the next store.
    fs::path aside = path;
    aside += ".damaged";
    std::error_code ignored;
    // An earlier ".damaged" file is replaced. If the rename fails the file stays in place, and the
    // next store overwrites it after all.
    fs::rename(path, aside, ignored);
    if (!parsed)
      return parsed.error().context("could not read the cookies in " + path.string());
    return Error(fmt::format("{} holds no cookie list", path.string()));
  }

  // Seconds since 1970 with a fraction, the unit of "expires" in the protocol.
  const double now = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const bool keep_session = context.persists_session_cookies();
  json::Value cookies = json::Value::array();
  for (const json::Value& cookie : *list) {
    json::Value kept = storable(cookie, keep_session);
    if (kept.is_null())
      continue;
    // Session cookies lost their "expires" in storable and pass. With now at 1700000000.5, a
    // cookie that expires at 1700000000 is dropped.
    if (kept.contains("expires") && kept["expires"].is_number() && kept["expires"].get<double>() <= now)
      continue;
    cookies.push_back(std::move(kept));
  }
  if (cookies.empty())
    return {};
  auto pipe = usable_connection();
  if (!pipe)
    return Error("could not restore cookies: the engine does not run");
  auto reply = pipe->call("Storage.setCookies", with_context({{"cookies", cookies}}, context), {},
                          kCallTimeout);
  if (!reply)
    return reply.error().context("could not restore the cookies of " + folder);
  return {};
}

namespace {

// Takes plain values instead of a RequestContext, so that it also serves records whose context
// object is gone. A folder that does not exist is not created and counts as success.
Result<void> store_cookies_of(const std::string& browser_context_id, const std::string& folder,
                           bool keep_session_cookies) {
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error))
    return {};
  auto pipe = usable_connection();
  if (!pipe)
    return Error("could not store cookies: the engine does not run");
  auto reply = pipe->call("Storage.getCookies", with_context(json::Value::object(), browser_context_id), {},
                          kCallTimeout);
  // Returning before anything is written keeps the previous file.
  if (!reply)
    return reply.error().context("could not read the cookies of " + folder);

  // The file is rewritten from the engine's full list, even an empty one, so cookies deleted in
  // the engine also leave the file.
  json::Value cookies = json::Value::array();
  for (const json::Value& cookie : reply->value("cookies", json::Value::array())) {
    json::Value kept = storable(cookie, keep_session_cookies);
    if (!kept.is_null())
      cookies.push_back(std::move(kept));
  }
  auto text = json::to_pretty_text(json::Value{{"cookies", std::move(cookies)}});
  if (!text)
    return text.error().context("could not write the cookies of " + folder);

  const fs::path target = stored_cookies_path(folder);
  fs::path temporary = target;
  // Beside the target, because a rename replaces a file in one step only within one file system.
  // Mode 0600 lets only the owner read the cookies.
  temporary += ".tmp";
  if (auto failed = files::replace_file(target, temporary, *text, 0600)) {
    const bool renaming = failed->step == files::ReplaceFailure::Step::rename;
    return Error(fmt::format("could not {} {}: {}", renaming ? "replace" : "write",
                             (renaming ? target : temporary).string(),
                             std::error_code(failed->errno_value, std::generic_category()).message()));
  }
  return {};
}

struct LeftBehind {
  std::mutex mutex;
  std::vector<ContextLeftBehind> contexts;
};

// Never destroyed, like the tracked contexts.
LeftBehind& left_behind() {
  static LeftBehind* instance = new LeftBehind;
  return *instance;
}

// The empty path takes every waiting record, so of several queued tasks the first does the work
// and the others find the list empty.
class StoreLeftBehindTask : public Task {
 public:
  void execute() override { store_contexts_left_behind(""); }
};

}  // namespace

Result<void> store_context_cookies(const RequestContext& context) {
  return store_cookies_of(context.browser_context_id(), context.get_cache_path(),
                          context.persists_session_cookies());
}

// Only queues the record, so the caller does not wait for the engine here. A record whose task has
// not run yet is still picked up by store_all_tracked_contexts.
void leave_for_storing(ContextLeftBehind context) {
  {
    auto& l = left_behind();
    std::lock_guard lock(l.mutex);
    l.contexts.push_back(std::move(context));
  }
  post_task(ThreadId::ui, std::make_shared<StoreLeftBehindTask>());
}

// An empty path takes all records, another path only those on that folder. Taking them out under
// the lock means two callers cannot both handle the same record.
void store_contexts_left_behind(const std::string& cache_path) {
  std::vector<ContextLeftBehind> taken;
  {
    auto& l = left_behind();
    std::lock_guard lock(l.mutex);
    // True means the record stays. For "/a" and the list /a, /b, /a, the /b record moves to the
    // front and both /a records are taken. The stable order lets the one left last write the file
    // last.
    auto moved = std::stable_partition(l.contexts.begin(), l.contexts.end(), [&](const auto& c) {
      return !cache_path.empty() && c.cache_path != cache_path;
    });
    std::move(moved, l.contexts.end(), std::back_inserter(taken));
    l.contexts.erase(moved, l.contexts.end());
  }
  // Cookies are fetched before the dispose, which destroys them with the context. The dispose is
  // sent even if storing failed, and no reply is awaited.
  for (const auto& context : taken) {
    (void)store_cookies_of(context.browser_context_id, context.cache_path,
                           context.keep_session_cookies);
    // Its pages close with it.
    if (auto pipe = connection())
      pipe->send("Target.disposeBrowserContext",
                 {{"browserContextId", context.browser_context_id}}, {}, nullptr);
  }
}

void track_stored_context(const std::shared_ptr<RequestContext>& context) {
  if (!context || context->get_cache_path().empty())
    return;
  auto& t = tracked();
  std::lock_guard lock(t.mutex);
  // Pruning on each addition keeps dead entries from piling up. Duplicates are not looked for: a
  // context added twice is stored twice.
  std::erase_if(t.contexts, [](const auto& weak) { return weak.expired(); });
  t.contexts.push_back(context);
}

// Empties the list as it goes, so a second call stores only contexts tracked since. Failures are
// dropped, so that one context does not keep the rest from being stored.
void store_all_tracked_contexts() {
  std::vector<std::shared_ptr<RequestContext>> alive;
  {
    auto& t = tracked();
    std::lock_guard lock(t.mutex);
    for (const auto& weak : t.contexts)
      if (auto context = weak.lock())
        alive.push_back(std::move(context));
    t.contexts.clear();
  }
  for (const auto& context : alive)
    (void)store_context_cookies(*context);
  store_contexts_left_behind("");
}

// Unlike store_all_tracked_contexts this leaves the list as it is. Paths are compared as text, so
// "/a" and "/a/" are different folders here.
void store_live_contexts_on(const std::string& cache_path) {
  if (cache_path.empty())
    return;
  std::vector<std::shared_ptr<RequestContext>> alive;
  {
    auto& t = tracked();
    std::lock_guard lock(t.mutex);
    for (const auto& weak : t.contexts)
      if (auto context = weak.lock(); context && context->get_cache_path() == cache_path)
        alive.push_back(std::move(context));
  }
  // Stored outside the lock: storing waits for the engine.
  for (const auto& context : alive)
    (void)store_context_cookies(*context);
}

// The global context is kept out, so that remake_isolated_contexts does not move it to a newly
// made engine context.
void track_isolated_context(const std::shared_ptr<RequestContext>& context) {
  if (!context || context->is_global())
    return;
  auto& t = isolated();
  std::lock_guard lock(t.mutex);
  std::erase_if(t.contexts, [](const auto& weak) { return weak.expired(); });
  t.contexts.push_back(context);
}

Result<void> remake_isolated_contexts() {
  {
    auto& l = left_behind();
    std::lock_guard lock(l.mutex);
    // These records are dropped unstored, so cookies worth keeping must be stored before this
    // call.
    l.contexts.clear();
  }
  std::vector<std::shared_ptr<RequestContext>> alive;
  {
    auto& t = isolated();
    std::lock_guard lock(t.mutex);
    std::erase_if(t.contexts, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : t.contexts)
      if (auto context = weak.lock())
        alive.push_back(std::move(context));
  }
  auto pipe = usable_connection();
  // With no live context there is nothing to make again, so a missing engine is no error then.
  if (!pipe)
    return alive.empty() ? Result<void>() : Error("the engine does not run");
  std::vector<std::string> failed;
  for (const auto& context : alive) {
    // With disposeOnDetach false the context outlasts the DevTools session that made it.
    auto reply = pipe->call("Target.createBrowserContext", {{"disposeOnDetach", false}}, {},
                            kCallTimeout);
    // A failed call and a reply without an id end the same way: the context keeps its old id, is
    // named in the final error, and the loop goes on.
    const std::string made = reply ? reply->value("browserContextId", std::string()) : "";
    if (made.empty()) {
      failed.push_back(context->get_cache_path().empty() ? "a private context"
                                                         : context->get_cache_path());
      continue;
    }
    // The order matters: permissions stop under the old id, which the move replaces, and restoring
    // comes after the move because it reads the id from the context.
    stop_permissions(context->browser_context_id());
    context->move_to_engine_context(made);
    start_permissions(made);
    start_downloads(made);
    // A context whose stored cookies cannot be read still works: it starts without them.
    (void)restore_context_cookies(*context);
  }
  // By now the other contexts have already been moved, so an error here does not mean that nothing
  // changed.
  if (!failed.empty())
    return Error(fmt::format("the isolated contexts of {} could not be made again on the engine",
                             fmt::join(failed, ", ")));
  return {};
}

}  // namespace orbitnest::cef::detail
