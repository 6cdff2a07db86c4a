#pragma once

// Building a browser window with all its views and its state, closing it in the order that keeps
// the saved files right and lets the engine finish its browsers, and quitting the application.
// Main thread only.

#include <optional>
#include <string>

#include "app/mac/mod/window_id.h"

namespace orbitnest::mac {

// Builds, registers and shows one window, which becomes the active window, and gives it its
// first tab: `url` resolved like omnibar input, else the restored active tab (only with
// `restore_session`, the first window of a run), else the start page. Off the main thread:
// nothing.
void create_browser_window(bool is_private, std::optional<std::string> url, bool restore_session);
// Starts or completes the close of one window: saves, stops its agents and asks the engine to
// close its browsers; the window leaves the registry once the last of them is gone. An unknown
// id or a window already closing: nothing.
void close_window_by_id(WindowId window_id);
// Quits: cancels the background jobs, saves the active window's session once, closes every
// window, and ends the message loop once no window is left.
void begin_shutdown();

// Removes a closing window whose last engine browser is gone: orders it out, picks the next
// active window and ends the message loop when no window is left. The engine's close report of
// a window's last browser calls this.
void finish_window_close(WindowId window_id);

}  // namespace orbitnest::mac
