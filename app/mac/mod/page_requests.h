#pragma once

// What the request filter hands the window side: blocked requests counted on their tabs, and
// links that ask for a new tab.

#include <cstdint>
#include <string_view>

namespace orbitnest::mac {

// How long blocks gather before their tabs' windows redraw: one frame.
inline constexpr std::int64_t kBlockedCountFlushDelayMs = 16;

// Counts one blocked request of the tab. Any thread, never waits for the UI thread: the counts
// gather and are applied by one task per frame, which redraws each window once.
void note_request_blocked(std::uint64_t tab_id);
// Applies the gathered counts now: each tab's `blocked_count` grows, each window that holds one
// redraws once. Native popups and tabs no window holds count nowhere. UI thread.
void apply_blocked_request_counts();

// Opens the address in a new tab of the window and space holding the opener tab (the target
// window when no window holds it). UI thread.
void open_url_beside_tab(std::uint64_t opener_tab_id, std::string_view url, bool background);

}  // namespace orbitnest::mac
