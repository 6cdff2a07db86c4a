#pragma once

// Where the results of the settings window's features are shown: the settings message line of
// a window, the window a late result goes to, and whether a window's settings are on screen.
// Main thread only.

#include <string>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_id.h"

namespace orbitnest::mac {

// The window of that id while it is open, else the target window of `ui_rc`; none with no window
// open.
BrowserUiHandle window_or_target(WindowId window_id);
bool settings_window_visible(const BrowserUi& ui);
// Puts the message into the window's settings message line and redraws the window.
void report_in_settings(BrowserUi& ui, std::string message);
// The same for the target window of `ui_rc`; nothing with no window open.
void report_in_target_settings(std::string message);

}  // namespace orbitnest::mac
