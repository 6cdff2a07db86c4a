#pragma once

// Page-monitor checks started from the window side. Main thread only.

namespace orbitnest::mac {

// Starts a check of every page monitor, each on its own worker.
void check_all_page_monitors(bool user_initiated);

}  // namespace orbitnest::mac
