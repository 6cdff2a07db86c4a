#pragma once

// Opening, showing, activating, closing and reopening the tabs of a browser window, and starting
// the engine browser behind a tab when it is shown. UI thread only; each does nothing when no
// window is open.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/mac/mod/window_id.h"
#include "core/config/enums.h"

namespace orbitnest::mac {

// Creates a tab for the address in the window (0 or a closed window: the target window) and
// space (none or a missing space: the active one), in the foreground or the background, and
// starts its engine browser at once. A new-tab address shows the new-tab page. Nothing for a
// window that is closing.
void open_url_in_space_in_window(WindowId window_id, std::optional<std::uint64_t> space_id,
                                 std::string_view url, bool background);
// The same in the target window's active space.
void open_url_in_new_tab(std::string_view url, bool background);
// Starts the engine browser of a tab that has none and none requested; a later navigation of a
// tab whose browser is still being created goes to the browser when it arrives.
void ensure_tab_browser_spawned(std::uint64_t tab_id);
// Shows `url` (as the engine loads it) in the tab: its live page loads it; a browser still
// being created loads it when it arrives; a tab without a browser gets one for it.
void load_url_in_tab(std::uint64_t tab_id, std::string_view url);
// Reloads the tab's page; a tab showing the error page of a failed load tries the failed address
// again.
void reload_tab(std::uint64_t tab_id, bool ignore_cache);
// Makes the tab active and shows it; the split-pane tab of its space swaps places with the
// active one. An unknown tab: nothing.
void activate_tab(std::uint64_t tab_id);
// Activates the tab at that position of the active space.
void switch_tab_by_index(std::size_t index);
// Closes the tab and its page (the page may ask before it unloads); a new-tab page replaces it
// only when the active space became empty. A tab no window holds: nothing.
void close_tab(std::uint64_t tab_id);
void close_active_tab();
// Recreates the most recently closed tab of the target window under a new id.
void reopen_closed_tab();
// The keyboard to the active tab's page, unless the user types in the omnibar.
void focus_active_browser();
// Opens the text, resolved as omnibar input, in a new foreground tab.
void search_selection_in_new_tab(std::string_view text);
// The target window's configured theme mode and search engine (dark and the first engine
// without a window).
std::pair<config::ThemeMode, config::SearchEngine> current_theme_and_engine();
// The new-tab page for the target window's effective theme and search engine.
std::string current_newtab_uri();

}  // namespace orbitnest::mac
