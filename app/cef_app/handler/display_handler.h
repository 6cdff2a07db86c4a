#pragma once

// Display reports of one tab's (or popup's, or the peek's) browser: address, title, icon, full
// screen, status text and load progress, handed to the window. UI thread, except the icon
// download's answer, which may come from elsewhere.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cef/browser.h"
#include "platform/cef/client.h"

namespace orbitnest::cef_app::handler {

// The largest icon kept, as PNG bytes.
inline constexpr std::size_t kMaxFaviconBytes = 262'144;

// The engine's load fraction as a percent: clamped to 0..1, rounded half away from zero.
std::uint8_t progress_percent(double fraction);
// Whether an icon address is one the browser fetches: http, https or data, in any letter case.
bool is_fetchable_icon_url(std::string_view url);

class ObDisplayHandler : public cef::DisplayHandler {
 public:
  explicit ObDisplayHandler(std::uint64_t tab_id) : tab_id_(tab_id) {}

  void on_address_change(std::shared_ptr<cef::Browser> browser, std::shared_ptr<cef::Frame> frame,
                         const std::string& url) override;
  void on_title_change(std::shared_ptr<cef::Browser> browser, const std::string& title) override;
  void on_favicon_urlchange(std::shared_ptr<cef::Browser> browser,
                            const std::vector<std::string>& icon_urls) override;
  void on_fullscreen_mode_change(std::shared_ptr<cef::Browser> browser, bool fullscreen) override;
  void on_status_message(std::shared_ptr<cef::Browser> browser, const std::string& value) override;
  void on_loading_progress_change(std::shared_ptr<cef::Browser> browser, double progress) override;

 private:
  std::uint64_t tab_id_;
};

// Hands a downloaded icon to the tab on the UI thread, for the page it was asked for (the
// browser's navigation id then; 0 for whichever page the tab shows).
class ObFaviconDownloadCallback : public cef::DownloadImageCallback {
 public:
  explicit ObFaviconDownloadCallback(std::uint64_t tab_id, std::uint64_t navigation = 0)
      : tab_id_(tab_id), navigation_(navigation) {}
  void on_download_image_finished(const std::string& image_url, int http_status_code,
                                  std::shared_ptr<cef::Image> image) override;

 private:
  std::uint64_t tab_id_;
  std::uint64_t navigation_;
};

}  // namespace orbitnest::cef_app::handler
