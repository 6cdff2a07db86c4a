/*
 * Carries out what the user clicks in the library: bookmarks, history, downloads, the reading list
 * and archived tabs. Row actions find their entry through an index or an id in the sender's tag.
 * Bookmark and history deletions take the window's state in an inner block, change and save there,
 * copy the entries out, and hand them to the other windows only after the block has ended.
 * Downloads live in the window's own state, while the reading list and archived tabs are shared
 * stores, so changes to those redraw all open windows.
 */
#include "app/mac/mod/library_actions.h"

#include <optional>
#include <string>
#include <utility>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/action_tags.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/download_updates.h"
#include "app/mac/mod/history_recording.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "core/persistence/history_store.h"
#include "platform/appkit/controls.h"
#include "platform/cef/client.h"

namespace orbitnest::mac {

namespace {

// Loads the list on first use and then hands out the same shared object, so the reading list
// actions here all edit one copy.
reading_list::ReadingListStore& reading_list_store() {
  if (!READING_LIST)
    READING_LIST = reading_list::ReadingListStore::load();
  return *READING_LIST;
}

}  // namespace

// The change runs twice for a private window, first on the shared history and then on the window's
// own copy, so a callback that keeps a result must add to it rather than overwrite it. The shared
// entries are returned in both cases.
std::vector<persistence::HistoryEntry> change_current_history(
    BrowserUi& ui, const std::function<void(persistence::HistoryStore&)>& change) {
  // The file holds the history every ordinary window shares; a private window's copy stops at
  // the moment it opened and is never written.
  persistence::HistoryStore current = change_shared_history(change);
  if (ui.is_private)
    change(ui.history);
  else
    ui.history = current;
  // Moving the entries out must come last: done before the copy above, it would leave the window
  // with a moved-from list.
  return std::move(current.entries);
}

void clear_target_window_history(bool clear_library_filter) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::vector<persistence::HistoryEntry> entries;
  {
    auto ui = handle->take();
    entries = change_current_history(*ui, [](persistence::HistoryStore& h) { h.clear(); });
    if (clear_library_filter) {
      ui->library_filter.clear();
      if (ui->sidebar)
        ui->sidebar->filter_field->set_string_value("");
    }
    ui->refresh_all();
  }
  // Runs after the block so that this window's state is free again when the windows are visited.
  sync_history_across_windows(entries);
}

void clear_history_action(appkit::NSObject*) {
  clear_target_window_history(true);
}

namespace {

// The address of entry n (the sender's index) of the window's bookmarks or history, when the
// index names one.
template <typename Entries>
std::optional<std::string> url_at(appkit::NSObject* sender, Entries BrowserUi::*list) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  BrowserUiHandle handle = ui_rc();
  if (!index || !handle)
    return std::nullopt;
  auto ui = handle->take();
  const auto& entries = ((*ui).*list).entries;
  // With three entries, 0 to 2 pass and 3 gives nothing; an empty list refuses every index.
  if (*index >= entries.size())
    return std::nullopt;
  // Returned as a string of its own, so it stays valid after the state is released and the entry
  // is deleted.
  return entries[*index].url;
}

}  // namespace

void open_bookmark_by_index_action(appkit::NSObject* sender) {
  if (const auto url = url_at(sender, &BrowserUi::bookmarks))
    navigate_active_tab_or_open(*url);
}

void delete_bookmark_by_index_action(appkit::NSObject* sender) {
  const std::optional<std::string> url = url_at(sender, &BrowserUi::bookmarks);
  if (!url)
    return;
  std::vector<persistence::BookmarkEntry> entries;
  {
    // No null check is needed: url_at gives an address only when the window handle exists.
    auto ui = ui_rc()->take();
    if (!ui->bookmarks.remove_url(*url))
      return;
    report_save(kBookmarksStore, ui->bookmarks.save());
    entries = ui->bookmarks.entries;
  }
  sync_bookmarks_across_windows(entries);
}

void open_history_by_index_action(appkit::NSObject* sender) {
  if (const auto url = url_at(sender, &BrowserUi::history))
    navigate_active_tab_or_open(*url);
}

void delete_history_by_index_action(appkit::NSObject* sender) {
  const std::optional<std::string> url = url_at(sender, &BrowserUi::history);
  if (!url)
    return;
  std::vector<persistence::HistoryEntry> entries;
  {
    auto ui = ui_rc()->take();
    bool removed = false;
    entries = change_current_history(*ui, [&](persistence::HistoryStore& history) {
      // The removal stands on the left so that it runs each time. For a private window the first
      // call may set removed to true on the shared history; with the operands swapped, || would
      // then skip the removal from the window's own copy.
      removed = history.remove_url(*url) || removed;
    });
    if (!removed)
      return;
    // The copy below passes over private windows, so a private one redraws its own list here.
    if (ui->is_private)
      ui->refresh_all();
  }
  sync_history_across_windows(entries);
}

void open_download_by_id_action(appkit::NSObject* sender) {
  const std::optional<std::uint64_t> id = id_tag(sender);
  if (!id)
    return;
  // Copied out of the window state, so the reveal happens with the state released. A download
  // without a path is passed over, and the target then stays empty.
  std::optional<std::pair<std::string, bool>> target;
  if (BrowserUiHandle handle = ui_rc()) {
    auto ui = handle->take();
    for (const DownloadState& download : ui->downloads) {
      if (download.id == static_cast<std::uint32_t>(*id) && !download.path.empty()) {
        target.emplace(download.path, download.complete);
        break;
      }
    }
  }
  reveal_download_target(target);
}

void toggle_pause_download_action(appkit::NSObject* sender) {
  const std::optional<std::uint64_t> id = id_tag(sender);
  BrowserUiHandle handle = ui_rc();
  if (!id || !handle)
    return;
  const auto download_id = static_cast<std::uint32_t>(*id);
  auto ui = handle->take();
  const auto callback = ui->download_callbacks.find(download_id);
  if (callback == ui->download_callbacks.end())
    return;
  // The result of erase tells which way to toggle. For id 7 the first click erases 0 items, so 7
  // is inserted and the download paused; the second erases 1, so it is resumed.
  if (ui->paused_downloads.erase(download_id) > 0) {
    callback->second->resume();
  } else {
    ui->paused_downloads.insert(download_id);
    callback->second->pause();
  }
  for (DownloadState& download : ui->downloads) {
    if (download.id == download_id) {
      download.paused = ui->paused_downloads.contains(download_id);
      break;
    }
  }
  ui->refresh_all();
}

void cancel_download_action(appkit::NSObject* sender) {
  const std::optional<std::uint64_t> id = id_tag(sender);
  BrowserUiHandle handle = ui_rc();
  if (!id || !handle)
    return;
  const auto download_id = static_cast<std::uint32_t>(*id);
  auto ui = handle->take();
  // Taking the node out of the map removes the callback as it is used, so a later pause click
  // finds none and returns early.
  if (auto node = ui->download_callbacks.extract(download_id))
    node.mapped()->cancel();
  ui->paused_downloads.erase(download_id);
  for (DownloadState& download : ui->downloads) {
    if (download.id == download_id) {
      download.canceled = true;
      download.in_progress = false;
      download.paused = false;
      break;
    }
  }
  ui->refresh_all();
}

void open_reading_list_entry_action(appkit::NSObject* sender) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  if (!index)
    return;
  std::optional<std::string> address;
  reading_list::ReadingListStore& store = reading_list_store();
  if (*index < store.entries.size()) {
    reading_list::ReadingListEntry& entry = store.entries[*index];
    entry.read = true;
    report_save(kReadingListStore, store.save());
    // Only a copy the store itself named is opened; the list file may come from elsewhere.
    address = reading_list::ReadingListStore::archive_html_url(entry).value_or(entry.url);
  }
  refresh_all_open_windows();
  if (address && ui_rc())
    open_url_in_new_tab(*address, false);
}

namespace {

// Runs the change on entry n of the reading list (by its id), then copies the profile to the
// sync folder when the user asked for that and redraws every window.
void change_reading_list_entry(appkit::NSObject* sender,
                               bool (*change)(reading_list::ReadingListStore&, std::string_view)) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  if (!index)
    return;
  reading_list::ReadingListStore& store = reading_list_store();
  if (*index < store.entries.size()) {
    // A copy, not a view into the entry: the change may delete the entry, and a view would then
    // point at an id that is gone.
    const std::string id = store.entries[*index].id;
    if (change(store, id))
      report_save(kReadingListStore, store.save());
  }
  // The settings are copied out so the state is free during the sync and the redraw. The redraw
  // runs even when no entry changed.
  std::optional<config::AppConfig> config;
  if (BrowserUiHandle handle = ui_rc())
    config = handle->take()->config;
  if (config)
    maybe_auto_sync_to_folder(*config);
  refresh_all_open_windows();
}

}  // namespace

void toggle_reading_list_read_action(appkit::NSObject* sender) {
  change_reading_list_entry(sender, [](reading_list::ReadingListStore& store, std::string_view id) {
    return store.toggle_read(id).has_value();
  });
}

void delete_reading_list_entry_action(appkit::NSObject* sender) {
  // The store deletes only the copies it named itself.
  change_reading_list_entry(sender, [](reading_list::ReadingListStore& store, std::string_view id) {
    return store.remove(id);
  });
}

void restore_archived_tab_action(appkit::NSObject* sender) {
  const std::optional<std::uint64_t> id = id_tag(sender);
  if (!id)
    return;
  // The entry leaves the store and the shorter list is saved before the tab opens; it is held here
  // by value for the steps after the store is released.
  const std::optional<persistence::ArchivedTabEntry> entry =
      with_archived_tabs([&](persistence::ArchivedTabsStore& store) {
        auto taken = store.take_by_id(*id);
        if (taken)
          report_save(kArchivedTabsStore, store.save());
        return taken;
      });
  if (!entry)
    return;
  if (BrowserUiHandle handle = ui_rc()) {
    WindowId window_id = 0;
    std::optional<std::uint64_t> space;
    {
      auto ui = handle->take();
      window_id = ui->window_id;
      // If the tab's space no longer exists, the variable stays empty and no dead id is passed on.
      if (ui->store.space(entry->space_id) != nullptr)
        space = entry->space_id;
    }
    open_url_in_space_in_window(window_id, space, entry->url, false);
    show_status_toast(window_id, "Restored archived tab");
  }
  refresh_all_open_windows();
}

void delete_archived_tab_action(appkit::NSObject* sender) {
  const std::optional<std::uint64_t> id = id_tag(sender);
  if (!id)
    return;
  const bool removed = with_archived_tabs([&](persistence::ArchivedTabsStore& store) {
    const bool found = store.remove_by_id(*id);
    if (found)
      report_save(kArchivedTabsStore, store.save());
    return found;
  });
  if (removed)
    refresh_all_open_windows();
}

void clear_archived_tabs_action(appkit::NSObject*) {
  if (with_archived_tabs([](persistence::ArchivedTabsStore& store) { return store.entries.empty(); }))
    return;
  // Asked between two separate uses of the store, so the store is not held while the dialog waits.
  if (!dialogs::confirm_destructive_action("Clear Archived Tabs?",
                                           "Remove all entries from Archived Tabs?", "Clear All"))
    return;
  with_archived_tabs([](persistence::ArchivedTabsStore& store) {
    store.clear();
    report_save(kArchivedTabsStore, store.save());
  });
  refresh_all_open_windows();
  if (BrowserUiHandle handle = ui_rc()) {
    // The state is held only for this statement, so it is free when the toast is shown.
    WindowId window_id = handle->take()->window_id;
    show_status_toast(window_id, "Cleared archived tabs");
  }
}

}  // namespace orbitnest::mac
