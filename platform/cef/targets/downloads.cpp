// Downloads: the engine saves every download under its id in a folder of the layer, reports
// progress on the browser-wide session, and the file is moved to the path the download handler
// chose once it is complete (the engine cannot be told a path up front). The folder lasts as
// long as the engine; the ones killed processes left go when an engine starts.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/cef/browser_state.h"
#include "platform/cef/client.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/held_folder.h"
#include "platform/cef/engine/engine_state.h"

namespace orbitnest::cef::detail {

namespace {

struct Download {
  std::shared_ptr<BrowserState> state;
  std::string guid;
  DownloadItem item;
  // Set once the handler chose where the file goes; empty path: the suggested name in the
  // download folder.
  bool path_chosen = false;
  // The engine finished writing its file.
  bool engine_done = false;
  bool reported_complete = false;
};

struct Downloads {
  std::mutex mutex;
  std::optional<HeldFolder> folder;
  std::map<std::string, std::shared_ptr<Download>> by_guid;

  // Where the engine saves; empty when no folder could be made.
  std::filesystem::path folder_path() const { return folder ? folder->path() : std::filesystem::path(); }
};

Downloads& downloads() {
  static auto* d = new Downloads;
  return *d;
}

std::atomic<std::uint32_t> g_next_download_id{1};

std::string str(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void report(const std::shared_ptr<Download>& download);

class ItemCallback : public DownloadItemCallback {
 public:
  explicit ItemCallback(std::shared_ptr<Download> download) : download_(std::move(download)) {}
  void cancel() override {
    json::Value params = {{"guid", download_->guid}};
    if (!download_->state->browser_context_id.empty())
      params["browserContextId"] = download_->state->browser_context_id;
    if (auto pipe = connection())
      pipe->send("Browser.cancelDownload", std::move(params), {}, nullptr);
  }
  // The engine cannot pause a download.
  void pause() override {}
  void resume() override {}

 private:
  std::shared_ptr<Download> download_;
};

// Moves the finished file to its chosen place; false when that failed.
bool move_into_place(const std::shared_ptr<Download>& download) {
  auto& d = downloads();
  const std::filesystem::path from = d.folder_path() / download->guid;
  std::filesystem::path to = download->item.full_path;
  if (to.empty())
    to = d.folder_path() / download->item.suggested_file_name;
  std::error_code error;
  if (to.has_parent_path())
    std::filesystem::create_directories(to.parent_path(), error);
  std::filesystem::rename(from, to, error);
  if (error) {
    // Another file system: copy, then remove the engine's file.
    error.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    std::error_code ignored;
    if (!error)
      std::filesystem::remove(from, ignored);
  }
  download->item.full_path = to.string();
  return !error;
}

// Completes the download when both the engine and the handler are done with it.
void finish_if_ready(const std::shared_ptr<Download>& download) {
  {
    std::lock_guard lock(downloads().mutex);
    if (!download->engine_done || !download->path_chosen || download->reported_complete)
      return;
    download->reported_complete = true;
  }
  if (move_into_place(download)) {
    download->item.in_progress = false;
    download->item.complete = true;
  } else {
    // Neither finished nor cancelled by anyone: the download failed.
    download->item.in_progress = false;
    download->item.interrupted = true;
  }
  report(download);
}

class BeforeCallback : public BeforeDownloadCallback {
 public:
  explicit BeforeCallback(std::shared_ptr<Download> download) : download_(std::move(download)) {}
  void cont(const std::string& download_path, bool /*show_dialog*/) override {
    {
      std::lock_guard lock(downloads().mutex);
      if (download_->path_chosen)
        return;
      download_->path_chosen = true;
      download_->item.full_path = download_path;
      if (download_->item.full_path.empty())
        download_->item.full_path =
            (downloads().folder_path() / download_->item.suggested_file_name).string();
    }
    finish_if_ready(download_);
  }

 private:
  std::shared_ptr<Download> download_;
};

void report(const std::shared_ptr<Download>& download) {
  DownloadItem snapshot;
  {
    std::lock_guard lock(downloads().mutex);
    snapshot = download->item;
    if (!download->path_chosen)
      snapshot.full_path.clear();
  }
  on_ui([download, snapshot] {
    auto handler =
        download->state->client ? download->state->client->get_download_handler() : nullptr;
    if (handler)
      handler->on_download_updated(browser_handle(download->state), snapshot,
                                   std::make_shared<ItemCallback>(download));
  });
}

}  // namespace

void start_downloads(const std::string& browser_context_id) {
  auto& d = downloads();
  std::filesystem::path folder;
  {
    std::lock_guard lock(d.mutex);
    if (!d.folder) {
      const std::filesystem::path temporary = temporary_parent();
      remove_abandoned_folders(temporary);
      if (auto made = HeldFolder::make(temporary, kDownloadFolderPrefix))
        d.folder = std::move(*made);
    }
    folder = d.folder_path();
  }
  json::Value params = {
      {"behavior", "allowAndName"}, {"downloadPath", folder.string()}, {"eventsEnabled", true}};
  if (!browser_context_id.empty())
    params["browserContextId"] = browser_context_id;
  if (auto pipe = connection())
    (void)pipe->call("Browser.setDownloadBehavior", std::move(params));
}

void handle_download_will_begin(const json::Value& params) {
  auto state = browser_by_target(str(params, "frameId"));
  if (!state)
    return;  // not a page of ours: the engine keeps the file in its folder
  auto download = std::make_shared<Download>();
  download->state = state;
  download->guid = str(params, "guid");
  download->item.id = g_next_download_id++;
  download->item.in_progress = true;
  download->item.url = str(params, "url");
  download->item.suggested_file_name = str(params, "suggestedFilename");
  {
    std::lock_guard lock(downloads().mutex);
    downloads().by_guid[download->guid] = download;
  }
  on_ui([download] {
    auto& item = download->item;
    auto handler =
        download->state->client ? download->state->client->get_download_handler() : nullptr;
    auto browser = browser_handle(download->state);
    bool accepted = handler && handler->can_download(browser, item.url, "GET");
    if (accepted) {
      DownloadItem snapshot;
      {
        std::lock_guard lock(downloads().mutex);
        snapshot = item;
        snapshot.full_path.clear();
      }
      accepted = handler->on_before_download(browser, snapshot, snapshot.suggested_file_name,
                                             std::make_shared<BeforeCallback>(download));
    }
    if (!accepted)
      ItemCallback(download).cancel();
  });
}

void handle_download_progress(const json::Value& params) {
  std::shared_ptr<Download> download;
  const std::string state_text = str(params, "state");
  {
    std::lock_guard lock(downloads().mutex);
    auto it = downloads().by_guid.find(str(params, "guid"));
    if (it == downloads().by_guid.end())
      return;
    download = it->second;
    download->item.total_bytes = static_cast<std::int64_t>(params.value("totalBytes", -1.0));
    download->item.received_bytes = static_cast<std::int64_t>(params.value("receivedBytes", 0.0));
    if (state_text == "completed") {
      download->engine_done = true;
    } else if (state_text == "canceled") {
      download->item.in_progress = false;
      download->item.canceled = true;
      downloads().by_guid.erase(it);
    }
  }
  if (state_text == "completed")
    finish_if_ready(download);
  else
    report(download);
}

void stop_downloads() {
  auto& d = downloads();
  std::lock_guard lock(d.mutex);
  d.by_guid.clear();
  d.folder.reset();
}

}  // namespace orbitnest::cef::detail
