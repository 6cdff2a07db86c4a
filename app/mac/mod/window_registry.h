#pragma once

// Finding "its" window: every command, callback and task reaches window state through these.
// Main thread only. Each lookup answers a new reference to the window's cell, or none; the
// scans over all windows pass over a window that is being changed at that moment.

#include <cstdint>
#include <vector>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_id.h"

namespace orbitnest::mac {

// The window of that id while it is open.
BrowserUiHandle ui_for_id(WindowId window_id);
// The window a command acts on: the active window while it is open, else the open window with
// the smallest id, which becomes the active one; none (and nothing changes) with no window open.
BrowserUiHandle ui_rc();
// Some window that owns the tab (`BrowserUi::owns_tab`).
BrowserUiHandle ui_for_tab(std::uint64_t tab_id);
// The browser window shown in that toolkit window.
BrowserUiHandle ui_for_ns_window(const appkit::NSWindow* window);
// Some window that holds an engine browser of that engine identifier.
BrowserUiHandle ui_for_cef_browser_id(std::int32_t browser_id);
// The ids of the open windows, in no particular order.
std::vector<WindowId> all_window_ids();

// Registers the window under its id, releasing an earlier window of that id.
void insert_window(WindowId window_id, BrowserUiHandle ui);
// Removes the window from the registry; callers holding its handle keep it alive.
void remove_window(WindowId window_id);
bool no_windows_open();
// Whether an open window other than `window_id` is neither private nor closing; windows being
// changed at that moment do not count.
bool other_usable_window_exists(WindowId window_id);

}  // namespace orbitnest::mac
