#pragma once

// What an isolated request context keeps between runs. The engine's own isolated contexts live
// in memory only, so a context made with a cache path writes its cookies (session cookies too
// when it persists them) to "cookies.json" in that folder when it goes away or the engine shuts
// down, and a context made later on the same folder starts with them again. The folder is never
// created here: a profile folder removed on purpose stays removed. Internal to platform/cef.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/result.h"

namespace orbitnest::cef {
class RequestContext;
}

namespace orbitnest::cef::detail {

inline constexpr std::string_view kStoredCookiesFile = "cookies.json";

std::filesystem::path stored_cookies_path(const std::string& cache_path);

// Puts the cookies stored in the context's folder into the new context; expired cookies (and
// session cookies of a context that does not persist them) stay out. A missing file is an
// empty store.
Result<void> restore_context_cookies(const RequestContext& context);
// Writes the context's cookies to its folder, through a private temporary file and a rename.
// Nothing for a context without a cache path or whose folder no longer exists.
Result<void> store_context_cookies(const RequestContext& context);

// A context that went away on the engine connection's reading thread, where a call that waits
// for the engine's answer would wait for itself: its cookies are stored, and only then is it
// disposed of, from another thread.
struct ContextLeftBehind {
  std::string browser_context_id;
  std::string cache_path;
  bool keep_session_cookies = false;
};
// Queues the context and asks the UI thread to store it; a context made on the same folder, or
// the engine's shutdown, stores it first if the UI thread has not yet.
void leave_for_storing(ContextLeftBehind context);
// Stores and disposes of the queued contexts on that folder (every one when it is empty).
void store_contexts_left_behind(const std::string& cache_path);

// Contexts with a cache path, so that shutdown can store each one while the engine still runs.
void track_stored_context(const std::shared_ptr<RequestContext>& context);
void store_all_tracked_contexts();
// Stores the cookies of every tracked context still alive on that folder.
void store_live_contexts_on(const std::string& cache_path);

// Every isolated context alive, with or without a cache path, so that an engine started again in
// place of one that went away by itself has them too.
void track_isolated_context(const std::shared_ptr<RequestContext>& context);
// On an engine started again, before any page is made on it (UI thread): each isolated context
// alive is made again there, under the new engine's name for it, with the cookies stored in its
// folder. What the lost engine held in memory went with it, and so do its contexts left behind
// for storing: nothing of them can be read any more. The error names the contexts that could not
// be made; their pages cannot load until the engine starts again.
Result<void> remake_isolated_contexts();

}  // namespace orbitnest::cef::detail
