#pragma once

// Downloads of one tab's pages: where the file goes (a free name in the download folder, or the
// save panel when the settings ask) and every progress report, handed to the window that holds
// the tab.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cef/client.h"

namespace orbitnest::cef_app::handler {

// The suggested name cut to a length the file system takes, or "download" when it is blank.
std::string download_file_name(const std::string& suggested_name);

class ObDownloadHandler : public cef::DownloadHandler {
 public:
  explicit ObDownloadHandler(std::uint64_t tab_id) : tab_id_(tab_id) {}

  bool can_download(std::shared_ptr<cef::Browser> browser, const std::string& url,
                    const std::string& request_method) override;
  // A folder that cannot be written fails the download with a row saying so; a cancelled save
  // panel drops it without a row.
  bool on_before_download(std::shared_ptr<cef::Browser> browser, const cef::DownloadItem& item,
                          const std::string& suggested_name,
                          std::shared_ptr<cef::BeforeDownloadCallback> callback) override;
  void on_download_updated(std::shared_ptr<cef::Browser> browser, const cef::DownloadItem& item,
                           std::shared_ptr<cef::DownloadItemCallback> callback) override;

 private:
  std::uint64_t tab_id_;
};

}  // namespace orbitnest::cef_app::handler
