#include "app/mac/mod/history_recording.h"

#include "app/mac/mod/browser_ui.h"
#include "core/persistence/history_store.h"

namespace orbitnest::mac {

void change_history(BrowserUi& ui, const std::function<void(persistence::HistoryStore&)>& change) {
  if (ui.is_private)
    return;
  // The file holds every window's visits; this window's copy may miss some.
  persistence::HistoryStore saved = persistence::HistoryStore::load();
  change(saved);
  (void)saved.save();
  ui.history = std::move(saved);
}

}  // namespace orbitnest::mac
