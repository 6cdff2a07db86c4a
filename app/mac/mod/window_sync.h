#pragma once

// Every window keeps its own copies of the settings, the history, the bookmarks and the saved
// workflows. When one changes, the command that changed it saves it and then hands the new
// contents to these functions, which put them into every open window at once and redraw the
// windows, so no window holds an older copy that a later save of its own could write back.
// They also keep the shared privacy settings of the request path in step, and copy the profile
// files to the sync folder when the user asked for that.
//
// Main thread only. The copying functions must be called with no window taken (the caller gives
// its own window back first); `refresh_all_open_windows` alone passes over a window that is
// taken.

#include <vector>

#include "core/config/app_config.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/workflows/workflow_store.h"

namespace orbitnest::mac {

// Swaps the request path's privacy settings for those of `config` together with the shield and
// user-agent overrides of every open window's spaces, in one step (a request never sees the new
// settings without the overrides); queues the copy to the sync folder; gives every window a copy
// of `config` (its AI switch closing the agent drawer when off) and relays and redraws it. With
// `reload_newtab_pages`, every open new-tab page is loaded again in the new theme and engine.
void sync_config_across_windows(const config::AppConfig& config, bool reload_newtab_pages);
// Every window that is not private gets a copy of the entries; private windows keep their own.
void sync_history_across_windows(const std::vector<persistence::HistoryEntry>& entries);
// Every window, private ones included, gets a copy of the entries.
void sync_bookmarks_across_windows(const std::vector<persistence::BookmarkEntry>& entries);
// Every window, private ones included, gets a copy of the saved workflows.
void sync_workflows_across_windows(const workflows::WorkflowStore& workflows);
// Redraws every open window that is not being changed at this moment.
void refresh_all_open_windows();
// After a backup or the sync folder replaced the profile files: reads every file again and
// puts the contents into the application's stores and into every window.
void reload_all_stores_from_disk_after_restore();

// With automatic sync on and a sync folder set, queues a copy of the profile files to the
// folder. The copy runs on a worker thread, after every copy queued before it.
void maybe_auto_sync_to_folder(const config::AppConfig& config);
// Copies the profile files to the active window's sync folder now (on the same worker, in
// order) and reports the outcome in that window's settings message line.
void sync_folder_push_now();
// Blocks until every queued copy to the sync folder has finished (tests, shutdown).
void wait_for_folder_sync();

}  // namespace orbitnest::mac
