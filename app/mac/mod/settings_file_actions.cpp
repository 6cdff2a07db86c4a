// The settings actions that reach the session presets, the bookmarks HTML file and the
// default-browser registration.

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/default_browser.h"
#include "app/mac/mod/preset_commands.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/persistence/session_preset_store.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"
#include "platform/files/read_file.h"

namespace orbitnest::mac {

namespace {

// The index a preset button sends: 0 for a missing sender, none for a negative tag.
std::optional<std::size_t> preset_index(appkit::NSObject* sender) {
  const std::int64_t tag = appkit::tag_of(sender).value_or(0);
  if (tag < 0)
    return std::nullopt;
  return static_cast<std::size_t>(tag);
}

}  // namespace

void save_session_preset_action(appkit::NSObject*) {
  save_current_session_preset();
}

void open_session_preset_by_index_action(appkit::NSObject* sender) {
  const auto index = preset_index(sender);
  if (!index)
    return;
  const std::optional<std::string> name =
      with_session_presets([&](const persistence::SessionPresetStore& store) {
        return *index < store.entries.size() ? std::optional(store.entries[*index].name)
                                             : std::nullopt;
      });
  if (name)
    open_session_preset_by_name(*name);
}

void delete_session_preset_by_index_action(appkit::NSObject* sender) {
  const auto index = preset_index(sender);
  if (!index)
    return;
  const std::optional<std::string> removed =
      with_session_presets([&](persistence::SessionPresetStore& store) -> std::optional<std::string> {
        if (*index >= store.entries.size())
          return std::nullopt;
        std::string name = store.entries[*index].name;
        if (!store.remove_at(*index))
          return std::nullopt;
        report_save(kSessionPresetsStore, store.save());
        return name;
      });
  if (!removed)
    return;
  if (BrowserUiHandle handle = ui_rc())
    handle->take()->settings_status = fmt::format("Deleted preset \"{}\".", *removed);
  refresh_all_open_windows();
}

void export_bookmarks_html_action(appkit::NSObject*) {
  std::filesystem::path start;
  {
    BrowserUiHandle handle = ui_rc();
    if (!handle)
      return;
    start = handle->take()->config.effective_download_dir();
  }
  const std::optional<std::string> path =
      dialogs::pick_save_file_panel("Export Bookmarks HTML", "orbitnest_bookmarks.html", start);
  if (!path)
    return;
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto ui = handle->take();
  const std::string html = ui->bookmarks.export_netscape_html();
  if (auto written = persistence::write_file_atomic(*path, html); !written)
    ui->settings_status = fmt::format("Bookmark export failed: {}", written.error().message());
  else
    ui->settings_status =
        fmt::format("Exported {} bookmarks to {}.", ui->bookmarks.entries.size(), *path);
  ui->refresh_all();
}

void import_bookmarks_html_action(appkit::NSObject*) {
  const std::optional<std::string> path =
      dialogs::pick_open_file_panel("Import Bookmarks HTML", {"html", "htm"});
  if (!path)
    return;
  const files::FileRead read = files::read_file_bytes(*path);
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::vector<persistence::BookmarkEntry> entries;
  {
    auto ui = handle->take();
    if (!read.ok() || !text::is_valid_utf8(read.bytes)) {
      ui->settings_status = "Failed to read selected HTML file.";
      ui->refresh_all();
      return;
    }
    const std::size_t added = ui->bookmarks.import_netscape_html(read.bytes);
    report_save(kBookmarksStore, ui->bookmarks.save());
    ui->settings_status = fmt::format("Imported {} new bookmarks from HTML.", added);
    entries = ui->bookmarks.entries;
  }
  sync_bookmarks_across_windows(entries);
}

void set_default_browser_action(appkit::NSObject*) {
  register_as_default_browser();
}

}  // namespace orbitnest::mac
