#pragma once

// Changes of the history, made so that no window's save drops a visit another window recorded:
// each change starts from the history as it stands on disk, is saved at once and becomes the
// copy of every open window that keeps history. UI thread only.

#include <functional>

#include "app/mac/mod/window_id.h"

namespace orbitnest::persistence {
struct HistoryStore;
}

namespace orbitnest::mac {

struct BrowserUi;

// Runs `change` on the saved history, saves it and makes it the window's copy. The window is
// taken by the caller; private windows change nothing.
void change_history(BrowserUi& ui, const std::function<void(persistence::HistoryStore&)>& change);
// Gives every other open, non-private window that is free the window's history copy.
void share_history_with_other_windows(WindowId source_window_id);

}  // namespace orbitnest::mac
