#pragma once

// Changes of the history, made so that no window's save drops a visit another window recorded:
// each change starts from the history as it stands on disk, is saved at once and becomes the
// copy of the window (the caller then hands it to every window through the cross-window
// history sync). UI thread only.

#include <functional>

namespace orbitnest::persistence {
struct HistoryStore;
}

namespace orbitnest::mac {

struct BrowserUi;

// Runs `change` on the saved history, saves it and makes it the window's copy. The window is
// taken by the caller; private windows change nothing.
void change_history(BrowserUi& ui, const std::function<void(persistence::HistoryStore&)>& change);

}  // namespace orbitnest::mac
