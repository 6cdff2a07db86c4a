#pragma once

// Rearranging and thinning out the tabs of a window: pin, mute, move, drag reorder, duplicate,
// close the other tabs, the tabs below one, and duplicate tabs. Each finds the window that holds
// the tab (else the active window) and does nothing with no window open. UI thread only.

#include <cstddef>
#include <cstdint>

namespace orbitnest::mac {

// Pins or unpins the tab; pinning takes it out of its group. The session is saved.
void toggle_pin_tab(std::uint64_t tab_id);
void toggle_pin_active_tab();
// Flips the tab's muted flag and the sound of its live page; a tab without a page gets the flag
// when its page is made.
void toggle_mute_tab(std::uint64_t tab_id);
void toggle_mute_active_tab();
// Moves the tab within its block (pinned or unpinned) of the active space.
void move_tab_relative(std::uint64_t tab_id, std::int64_t offset);
// Moves the tab to that index of the active space's order, kept within its block.
void reorder_tab(std::uint64_t tab_id, std::size_t drop_index);
// Opens a copy of the tab's address in a new foreground tab of the same window.
void duplicate_tab(std::uint64_t tab_id);
// Keeps the tab (made active, woken when it sleeps) and the pinned tabs of the active space and
// closes the rest; every live page may ask before it unloads.
void close_other_tabs_for_id(std::uint64_t tab_id);
void close_other_tabs_of_active_tab();
// Closes the unpinned tabs after the tab in the active space's order.
void close_tabs_below(std::uint64_t tab_id);
// Closes the duplicate tabs of the active window and says how many went.
void clean_duplicate_tabs_active_window();

}  // namespace orbitnest::mac
