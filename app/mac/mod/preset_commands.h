#pragma once

// Session presets: the web tabs of a space, with the tab that was active and the one in the
// split pane, saved under a name and reopened in a space of their own with one command. Saving
// and opening act on the target window (the active window, else the one with the smallest id).
// Main thread only.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orbitnest::mac {

// Asks for a name (the space's name first) and saves the active space's web tabs as a preset,
// replacing one of the same name; with no web tab it says so instead.
void save_current_session_preset();
// Reopens the preset in a new space (the active space when the window has 24) with its tabs,
// active tab and split pane; only the shown tabs get engine browsers at once. An unknown name
// does nothing.
void open_session_preset_by_name(std::string_view name);
// The preset names, newest first, as the settings window and the palette list them.
std::vector<std::string> session_preset_names();
// Deletes the preset at that position of the list and saves the file; every window's lists
// follow. A position past the end does nothing.
void delete_session_preset_at(std::size_t position);

}  // namespace orbitnest::mac
