#include "app/mac/mod/history_recording.h"

#include <optional>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/save_report.h"
#include "core/persistence/history_store.h"

namespace orbitnest::mac {

namespace {

// The history as last changed, while the file does not hold it.
std::optional<persistence::HistoryStore>& unsaved_history() {
  static std::optional<persistence::HistoryStore> history;
  return history;
}

}  // namespace

Result<void> save_shared_history(const persistence::HistoryStore& history) {
  Result<void> saved = history.save();
  report_save(kHistoryStore, saved);
  if (saved)
    unsaved_history().reset();
  else
    unsaved_history() = history;
  return saved;
}

persistence::HistoryStore change_shared_history(
    const std::function<void(persistence::HistoryStore&)>& change) {
  persistence::HistoryStore current =
      unsaved_history() ? *unsaved_history() : persistence::HistoryStore::load();
  change(current);
  (void)save_shared_history(current);
  return current;
}

void change_history(BrowserUi& ui, const std::function<void(persistence::HistoryStore&)>& change) {
  if (ui.is_private)
    return;
  // The file holds every window's visits; this window's copy may miss some.
  ui.history = change_shared_history(change);
}

void forget_unsaved_history_for_testing() {
  unsaved_history().reset();
}

}  // namespace orbitnest::mac
