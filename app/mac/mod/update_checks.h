#pragma once

// Update checks started from the window side. Main thread only.

namespace orbitnest::mac {

// Starts a check of the release feed on a worker.
void trigger_update_check(bool user_initiated);

}  // namespace orbitnest::mac
