#pragma once

// Escape closes the innermost open overlay of the window it was pressed in: page full screen,
// the peek, the settings window, the sidebar's editors, the command palette, the omnibar's
// suggestions, the find bar, the agent settings, then the agent drawer when the focus is in it.
// Main thread only.

#include "app/mac/mod/browser_ui.h"

namespace orbitnest::appkit {
struct NSEvent;
}

namespace orbitnest::mac {

// Runs the first step that applies to the window; false when none did (the key goes on).
bool run_escape_chain(const BrowserUiHandle& handle);

}  // namespace orbitnest::mac
