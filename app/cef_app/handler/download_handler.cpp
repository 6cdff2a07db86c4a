/*
 * Decides where a download is written and reports its progress to the window code. Before a
 * download starts, the handler picks a path, either from the save panel or by reserving a name in
 * the download folder, announces a row for it and only then lets the engine continue. Later
 * reports are turned into the same kind of update. The callbacks may arrive on or off the UI
 * thread, so updates pass through one helper that calls directly or posts.
 */
#include "app/cef_app/handler/download_handler.h"

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/download_updates.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/mod/window_registry.h"
#include "core/config/app_config.h"
#include "core/persistence/url_helpers.h"
#include "platform/base/text.h"
#include "platform/cef/task.h"

namespace orbitnest::cef_app::handler {

namespace fs = std::filesystem;

namespace {

// The last component of the path when it is usable text, else the fallback.
std::string name_from_path(const std::string& path, const std::string& fallback) {
  // A path that ends in a slash has an empty last component, and a file name need not be valid
  // UTF-8; both cases give the fallback.
  const std::string name = fs::path(path).filename().string();
  return !name.empty() && text::is_valid_utf8(name) ? name : fallback;
}

void deliver(std::uint64_t tab_id, mac::DownloadUpdate update,
             std::shared_ptr<cef::DownloadItemCallback> callback) {
  // On the UI thread the update is handled before this returns; elsewhere it is queued. The lambda
  // is mutable because it moves the callback out of its own capture.
  if (cef::currently_on(cef::ThreadId::ui)) {
    mac::on_download_updated(tab_id, update, std::move(callback));
    return;
  }
  mac::post_ui_work([tab_id, update = std::move(update), callback = std::move(callback)]() mutable {
    mac::on_download_updated(tab_id, update, std::move(callback));
  });
}

// The window holding the tab, else the target window; 0 for none.
mac::WindowId window_of_tab(std::uint64_t tab_id) {
  mac::BrowserUiHandle handle = mac::ui_for_tab(tab_id);
  if (!handle)
    handle = mac::ui_rc();
  // A UI state that is already taken is not taken a second time; the answer is then 0, as if there
  // were no window.
  return handle && !handle->is_taken() ? handle->take()->window_id : 0;
}

}  // namespace

std::string download_file_name(const std::string& suggested_name) {
  return text::trim(suggested_name).empty() ? std::string("download")
                                            : persistence::fit_file_name(suggested_name);
}

bool ObDownloadHandler::can_download(std::shared_ptr<cef::Browser>, const std::string&,
                                     const std::string&) {
  return true;
}

bool ObDownloadHandler::on_before_download(std::shared_ptr<cef::Browser>,
                                           const cef::DownloadItem& item,
                                           const std::string& suggested_name,
                                           std::shared_ptr<cef::BeforeDownloadCallback> callback) {
  if (!callback)
    return false;
  const std::string name = download_file_name(suggested_name);
  const bool on_ui = cef::currently_on(cef::ThreadId::ui);
  // Off the UI thread the window code is not asked: the folder comes from freshly loaded settings,
  // and the save panel is skipped whatever the settings say.
  const fs::path folder =
      on_ui ? mac::current_download_dir() : config::AppConfig::load().effective_download_dir();

  std::string path;
  if (on_ui && mac::should_ask_download_location()) {
    // A failure to create the folder is ignored here, since the panel lets the user choose another
    // place.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    auto chosen = mac::dialogs::pick_save_file_panel("Save Download As", name, folder);
    if (!chosen)
      return false;
    path = *chosen;
  } else {
    // Nobody is asked here, so the name has to be reserved in the folder before the engine is
    // given the path.
    Result<fs::path> reserved = mac::reserve_download_path(folder, name);
    if (!reserved) {
      // Nothing is written anywhere else: the row says the download failed and why.
      const mac::DownloadUpdate failed{.id = item.get_id(),
                                       .name = name,
                                       .path = (folder / name).string(),
                                       .percent = 0,
                                       .failed = true};
      deliver(tab_id_, failed, nullptr);
      const std::string message = fmt::format("Download of {} failed: {}", name,
                                              reserved.error().message());
      const std::uint64_t tab_id = tab_id_;
      // Posted even when already on the UI thread, so the window is looked up only when the work
      // runs. If there is none by then, the toast is left out; the failed row was delivered
      // separately.
      mac::post_ui_work([tab_id, message] {
        if (const mac::WindowId window_id = window_of_tab(tab_id))
          mac::show_status_toast(window_id, message);
      });
      return false;
    }
    path = reserved->string();
  }

  // The row takes its name from the final path, not from the suggestion: if report.pdf was
  // suggested and notes.pdf chosen in the panel, it shows notes.pdf. The values after the path
  // mean 0 percent, not complete, not cancelled, in progress.
  mac::DownloadUpdate started{item.get_id(), name_from_path(path, name), path, 0, false, false,
                              true};
  deliver(tab_id_, std::move(started), nullptr);
  // Called after the row is announced, so that the row is on its way before the engine goes on.
  // The false keeps the engine from showing a save dialog of its own.
  callback->cont(path, false);
  return true;
}

void ObDownloadHandler::on_download_updated(std::shared_ptr<cef::Browser>,
                                            const cef::DownloadItem& item,
                                            std::shared_ptr<cef::DownloadItemCallback> callback) {
  if (!item.is_valid())
    return;
  const std::string& path = item.get_full_path();
  // Until the engine knows the full path it is empty, and the suggested name is shown instead. The
  // callback goes along with this update because it is the means to cancel, pause or resume the
  // download.
  mac::DownloadUpdate update{item.get_id(),
                             path.empty() ? item.get_suggested_file_name()
                                          : name_from_path(path, item.get_suggested_file_name()),
                             path,
                             item.get_percent_complete(),
                             item.is_complete(),
                             item.is_canceled(),
                             item.is_in_progress(),
                             item.is_interrupted()};
  deliver(tab_id_, std::move(update), std::move(callback));
}

}  // namespace orbitnest::cef_app::handler
