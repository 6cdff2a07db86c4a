#pragma once

// What the feature actions of the settings window share: their message in the window's settings
// message line, and the list index their sender's tag carries. Main thread only.

#include <cstddef>
#include <optional>
#include <string>

#include "app/mac/mod/browser_ui.h"

namespace orbitnest::appkit {
class NSObject;
}

namespace orbitnest::mac {

// Puts the text into the window's message line and redraws the window; nothing without one.
void show_settings_notice(const BrowserUiHandle& handle, std::string text);
// The same for the target window (`ui_rc`).
void show_settings_notice(std::string text);

// The sender's tag as a list index: a missing sender counts as 0, a negative tag is none.
std::optional<std::size_t> settings_row_index(const appkit::NSObject* sender);

}  // namespace orbitnest::mac
