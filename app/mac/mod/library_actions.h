#pragma once

// The library sections' row actions and the bookmark editor. Each reads its sender's tag by
// its own rules (a nil sender counts as index 0 where the section says so). Main thread only.

#include <functional>
#include <vector>

namespace orbitnest::appkit {
class NSObject;
}  // namespace orbitnest::appkit
namespace orbitnest::persistence {
struct HistoryEntry;
struct HistoryStore;
}  // namespace orbitnest::persistence

namespace orbitnest::mac {

struct BrowserUi;

// Applies a change to the current history, the one in history.json that every ordinary window
// shares, saves it and returns it for `sync_history_across_windows`; the window takes it as its
// copy. A private window's own copy is older and never written: it gets the change itself.
std::vector<persistence::HistoryEntry> change_current_history(
    BrowserUi& ui, const std::function<void(persistence::HistoryStore&)>& change);

// Empties the target window's history (and the shared file, for an ordinary window) and hands it
// to every window. The library's own button also clears the library's filter.
void clear_target_window_history(bool clear_library_filter);
void clear_history_action(appkit::NSObject* sender);
void open_bookmark_by_index_action(appkit::NSObject* sender);
void delete_bookmark_by_index_action(appkit::NSObject* sender);
void open_history_by_index_action(appkit::NSObject* sender);
void delete_history_by_index_action(appkit::NSObject* sender);
void open_download_by_id_action(appkit::NSObject* sender);
void toggle_pause_download_action(appkit::NSObject* sender);
void cancel_download_action(appkit::NSObject* sender);
void open_bookmark_folder_menu_action(appkit::NSObject* sender);
void move_bookmark_to_folder_action(appkit::NSObject* sender);
void start_add_bookmark_action(appkit::NSObject* sender);
void edit_bookmark_by_index_action(appkit::NSObject* sender);
void commit_bookmark_editor_action(appkit::NSObject* sender);
void cancel_bookmark_editor_action(appkit::NSObject* sender);
void open_reading_list_entry_action(appkit::NSObject* sender);
void toggle_reading_list_read_action(appkit::NSObject* sender);
void delete_reading_list_entry_action(appkit::NSObject* sender);
void restore_archived_tab_action(appkit::NSObject* sender);
void delete_archived_tab_action(appkit::NSObject* sender);
void clear_archived_tabs_action(appkit::NSObject* sender);

}  // namespace orbitnest::mac
