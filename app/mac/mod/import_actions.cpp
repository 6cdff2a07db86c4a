#include "app/mac/mod/import_actions.h"

#include <filesystem>
#include <string>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/feature_notices.h"
#include "app/mac/mod/history_recording.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/pasteboard.h"

namespace orbitnest::mac {

namespace {

namespace fs = std::filesystem;

std::optional<importer::ImportTools>& tools_override() {
  static std::optional<importer::ImportTools> tools;
  return tools;
}

const importer::ImportTools& import_tools() {
  static const importer::ImportTools real;
  return tools_override() ? *tools_override() : real;
}

// Imports into the window's bookmarks and into the history on disk: a private window's own copy
// of the history is not kept current, and saving it would drop the visits other windows made.
importer::ImportSummary import_into(const BrowserUiHandle& handle, importer::ImportSource source,
                                    const std::optional<fs::path>& folder) {
  auto ui = handle->take();
  persistence::HistoryStore on_disk;
  persistence::HistoryStore& history = ui->is_private ? (on_disk = persistence::HistoryStore::load()) : ui->history;
  auto summary = folder ? importer::import_from_directory(source, *folder, ui->bookmarks, history, import_tools())
                        : importer::import_from_source(source, ui->bookmarks, history, import_tools());
  report_save(kBookmarksStore, ui->bookmarks.save());
  (void)save_shared_history(history);
  return summary;
}

// Saves what came in, shows the summary and hands the stores to every window. When the system
// refused access and nothing came in, offers the Full Disk Access settings first.
void finish_import(const BrowserUiHandle& handle, const importer::ImportSummary& summary,
                   std::string_view browser_name) {
  if (summary.blocked_with_nothing_added() &&
      dialogs::show_permission_blocked_import_alert(browser_name)) {
    (void)appkit::NSWorkspace::shared_workspace().open_url(
        appkit::NSURL::url_with_string(importer::kFullDiskAccessSettingsUrl));
  }
  std::vector<persistence::BookmarkEntry> bookmarks;
  {
    auto ui = handle->take();
    bookmarks = ui->bookmarks.entries;
    report_in_settings(*ui, summary.message);
  }
  sync_bookmarks_across_windows(bookmarks);
  sync_history_across_windows(persistence::HistoryStore::load().entries);
}

}  // namespace

void set_import_tools_for_testing(std::optional<importer::ImportTools> tools) {
  tools_override() = std::move(tools);
}

void import_browser_data_action(appkit::NSObject* sender) {
  const std::int64_t tag = sender != nullptr ? appkit::tag_of(sender).value_or(0) : 0;
  const std::optional<importer::ImportSource> source = importer::import_source_from_tag(tag);
  BrowserUiHandle handle = ui_rc();
  if (!source || !handle)
    return;
  const std::string_view name = importer::display_name(*source);
  importer::ImportSummary summary = import_into(handle, *source, std::nullopt);
  if (summary.blocked_with_nothing_added()) {
    // Picking the folder in the system's panel grants the access the system refused.
    if (auto picked = dialogs::pick_browser_import_folder(name, importer::default_profile_dir(*source)))
      summary = import_into(handle, *source, fs::path(*picked));
  }
  finish_import(handle, summary, name);
}

void import_custom_folder_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  constexpr std::string_view kName = "Chrome / Chromium";
  const auto picked = dialogs::pick_browser_import_folder(
      kName, importer::default_profile_dir(importer::ImportSource::Chrome));
  if (!picked)
    return;
  const importer::ImportSummary summary =
      import_into(handle, importer::ImportSource::Chrome, fs::path(*picked));
  finish_import(handle, summary, kName);
}

}  // namespace orbitnest::mac
