#pragma once

// Isolated spaces' request contexts, and the spaces' shield and user-agent overrides as the
// request path reads them.
//
// An isolated space keeps its cookies and cache in a context and profile folder of its own,
// named by the space's storage key, which is handed out once and never again: space ids repeat
// (every window starts with spaces 1 to 3, and a later run counts from the start again), so a
// profile named after the id would hand one space's logins to another. The profile goes when the
// space is deleted or stops being isolated. Main thread only.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/privacy/runtime_privacy_config.h"
#include "core/state/browser_store.h"

namespace orbitnest::cef {
class RequestContext;
}

namespace orbitnest::mac {

struct BrowserUi;

// The folder holding every isolated space's profile folder.
std::filesystem::path space_profiles_root();
// "space_" and the storage key, under the root.
std::filesystem::path space_profile_folder(std::string_view storage_key);
// A key no space had before: 32 random hexadecimal digits.
std::string new_space_storage_key();

// The space's request context, made (with its profile folder) and kept on first use; gives the
// space its storage key when it has none yet. None when the engine refuses a context; nothing is
// kept then, so the next call tries again, and the caller uses the global context.
std::shared_ptr<cef::RequestContext> request_context_for_space(state::Space& space);

// The context a new engine browser of a tab in that space of the window uses: a private
// window's own context, else an isolated space's (made on first use), else none (the engine's
// global context).
std::shared_ptr<cef::RequestContext> request_context_for_tab_space(BrowserUi& ui,
                                                                   std::uint64_t space_id);

// Forgets the space's context, removes its profile folder and clears its storage key: for a space
// that is deleted or stops being isolated. A space without a key has nothing to discard.
void discard_space_storage(state::Space& space);

// Earlier runs named an isolated space's profile after the space id ("space_" and the id). An
// isolated space restored from the session without a key of its own takes over the folder of
// its id, so its logins survive; every other such folder is left to
// `remove_unreachable_space_profiles`. For the restored session only, before any tab asks for
// its space's context.
void adopt_id_named_space_profiles(state::BrowserStore& store);

// Removes every profile folder under the root whose key no space of an open window holds: the
// folders of spaces from earlier runs that nothing can reach any more (their session was not
// restored, or they were named after a space id, which is unsafe to reuse).
void remove_unreachable_space_profiles();

// Sets, for every tab of these spaces, the per-tab shield entry when its space forces the shield
// on or off and the per-tab user agent when its space's override is not blank; removes the
// entries of the tabs whose space has none.
void write_space_overrides(privacy::RuntimePrivacyConfig& config,
                           std::span<const state::Space> spaces);

// `write_space_overrides` on the shared privacy settings, under their write lock.
void sync_space_privacy_for_store(std::span<const state::Space> spaces);
// Gives one browser's tab id (the peek's, a popup's) the shield and user-agent overrides of the
// space it shows a page for.
void apply_space_privacy_to_tab(const state::Space& space, std::uint64_t tab_id);

}  // namespace orbitnest::mac
