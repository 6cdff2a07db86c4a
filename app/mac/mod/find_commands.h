#pragma once

// Find in page for the active tab of the target window: the find bar opened and closed, the
// engine's search run with the bar's text, and the engine's results shown as "current / total".
// UI thread only; with no open window each does nothing.

#include <cstdint>

namespace orbitnest::mac {

// Shows the find bar, gives its field the keyboard with the query selected, and searches again.
void open_find_bar();
// Searches the active tab for the query: a new search (find_next false) or the next or previous
// match. Find next with a remembered query brings a closed bar back. Nothing reaches the engine
// while the bar is hidden; an empty query clears the page's highlights.
void run_find_in_page(bool forward, bool find_next);
// Hides the bar, clears the counter and the page's highlights and gives the page the keyboard;
// the query is kept for the next opening.
void close_find_bar();
// The engine's find result for a tab (negative values count as 0); only the window's active
// tab updates the counter.
void on_tab_find_result(std::uint64_t tab_id, std::int64_t match_count, std::int64_t active_ordinal);

}  // namespace orbitnest::mac
