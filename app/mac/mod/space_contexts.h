#pragma once

// The per-space engine request contexts of isolated spaces, and the copying of the spaces'
// shield and user-agent overrides into the shared privacy settings the request path reads.
// UI thread only.

#include <cstdint>
#include <memory>
#include <span>

namespace orbitnest::cef {
class RequestContext;
}
namespace orbitnest::state {
struct Space;
}

namespace orbitnest::mac {

// The request context of an isolated space, made on first use and kept; none when the engine
// refuses to make one (the caller then uses the global context).
std::shared_ptr<cef::RequestContext> request_context_for_space(std::uint64_t space_id);

// Writes the shield and user-agent overrides of the spaces' tabs into the shared privacy
// settings, tab by tab: an override sets the tab's entry, no override removes it.
void sync_space_privacy_for_store(std::span<const state::Space> spaces);
// Gives one browser's tab id (the peek's, a popup's) the shield and user-agent overrides of the
// space it shows a page for.
void apply_space_privacy_to_tab(const state::Space& space, std::uint64_t tab_id);

}  // namespace orbitnest::mac
