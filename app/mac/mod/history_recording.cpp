#include "app/mac/mod/history_recording.h"

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_registry.h"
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

void share_history_with_other_windows(WindowId source_window_id) {
  BrowserUiHandle source = ui_for_id(source_window_id);
  if (!source)
    return;
  persistence::HistoryStore history;
  {
    auto lease = source->try_take();
    if (!lease || (*lease)->is_private)
      return;
    history = (*lease)->history;
  }
  for (const WindowId window_id : all_window_ids()) {
    if (window_id == source_window_id)
      continue;
    BrowserUiHandle other = ui_for_id(window_id);
    if (!other)
      continue;
    auto lease = other->try_take();
    if (!lease || (*lease)->is_private || (*lease)->closing)
      continue;
    (*lease)->history = history;
    (*lease)->refresh_all();
  }
}

}  // namespace orbitnest::mac
