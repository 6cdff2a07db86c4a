#pragma once

// Changes of the history, made so that no window's save drops a visit another window recorded:
// each change starts from the history as it stands on disk, is saved at once and becomes the
// copy of the window (the caller then hands it to every window through the cross-window
// history sync). While the file cannot be written, changes start from the history last changed
// instead, so that no visit is lost before a save succeeds again. UI thread only.

#include <functional>

#include "platform/base/result.h"

namespace orbitnest::persistence {
struct HistoryStore;
}

namespace orbitnest::mac {

struct BrowserUi;

// Runs `change` on the shared history (the saved one, or the one not yet saved), saves it and
// gives it.
persistence::HistoryStore change_shared_history(
    const std::function<void(persistence::HistoryStore&)>& change);
// Runs `change` on the shared history, saves it and makes it the window's copy. The window is
// taken by the caller; private windows change nothing.
void change_history(BrowserUi& ui, const std::function<void(persistence::HistoryStore&)>& change);
// Saves the history as the shared one, tells the user when that fails, and keeps it for the next
// change until a save succeeds.
Result<void> save_shared_history(const persistence::HistoryStore& history);

// Forgets the history not yet saved (tests).
void forget_unsaved_history_for_testing();

}  // namespace orbitnest::mac
