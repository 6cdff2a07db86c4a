/*
 * Turns the engine's display callbacks into calls on the window code, adding the tab id the
 * handler was made with. Address and title reports take one of two routes, depending on whether
 * the id belongs to a popup window; the other reports have a single route. Icons need two steps:
 * the icon callback starts a download, and a separate callback object later checks the image,
 * encodes it as PNG and delivers it on the UI thread.
 */
#include "app/cef_app/handler/display_handler.h"

#include <algorithm>
#include <cmath>

#include "app/mac/mod/page_events.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_id.h"
#include "platform/base/text.h"
#include "platform/cef/task.h"

namespace orbitnest::cef_app::handler {

namespace {

// The peek is excluded by its id, so its address and title take the tab route even though the id
// may lie in the popup range.
bool is_popup_window_id(std::uint64_t id) {
  return id >= mac::kFirstPopupTabId && id != mac::kPeekTabId;
}

}  // namespace

std::uint8_t progress_percent(double fraction) {
  if (!(fraction > 0))  // also NaN
    return 0;
  // The upper clamp keeps the result within 100 and so within the byte: 0.426 gives 43, and 1.7
  // gives 100.
  return static_cast<std::uint8_t>(std::lround(std::min(fraction, 1.0) * 100));
}

bool is_fetchable_icon_url(std::string_view url) {
  const std::string lower = text::to_ascii_lower(url);
  return lower.starts_with("http://") || lower.starts_with("https://") ||
         lower.starts_with("data:");
}

void ObDisplayHandler::on_address_change(std::shared_ptr<cef::Browser> browser,
                                         std::shared_ptr<cef::Frame> frame,
                                         const std::string& url) {
  // Embedded frames report their addresses too; only the main frame's is the address of the page.
  if (!frame || !frame->is_main())
    return;
  if (is_popup_window_id(tab_id_))
    mac::on_popup_address_change(tab_id_, url);
  else
    mac::on_tab_address_change(tab_id_, browser, url);
}

void ObDisplayHandler::on_title_change(std::shared_ptr<cef::Browser> browser,
                                       const std::string& title) {
  if (is_popup_window_id(tab_id_))
    mac::on_popup_title_change(tab_id_, title);
  else
    mac::on_tab_title_change(tab_id_, browser, title);
}

void ObDisplayHandler::on_favicon_urlchange(std::shared_ptr<cef::Browser> browser,
                                            const std::vector<std::string>& icon_urls) {
  // Only the first address is considered. If it cannot be fetched, the later ones are not tried.
  if (icon_urls.empty() || !browser || !is_fetchable_icon_url(icon_urls.front()))
    return;
  if (auto host = browser->get_host()) {
    // Asks for a favicon of at most 32 pixels and allows a cached copy. The navigation id is taken
    // now because the tab may show another page by the time the answer arrives.
    host->download_image(
        icon_urls.front(), true, 32, false,
        std::make_shared<ObFaviconDownloadCallback>(tab_id_, browser->get_navigation_id()));
  }
}

void ObDisplayHandler::on_fullscreen_mode_change(std::shared_ptr<cef::Browser> browser,
                                                 bool fullscreen) {
  mac::on_tab_fullscreen_change(tab_id_, browser, fullscreen);
}

void ObDisplayHandler::on_status_message(std::shared_ptr<cef::Browser> browser,
                                         const std::string& value) {
  mac::on_tab_status_message(tab_id_, browser, value);
}

void ObDisplayHandler::on_loading_progress_change(std::shared_ptr<cef::Browser> browser,
                                                  double progress) {
  mac::on_tab_loading_progress(tab_id_, browser, progress_percent(progress));
}

void ObFaviconDownloadCallback::on_download_image_finished(const std::string&,
                                                           int http_status_code,
                                                           std::shared_ptr<cef::Image> image) {
  // Only a status of 400 or more is refused, so a status of 0, as for an address not fetched over
  // HTTP, passes.
  if (!image || http_status_code >= 400)
    return;
  // The double-scale picture is preferred for sharp displays, with the single-scale one as the
  // fallback. An icon above the size limit is dropped, not shrunk.
  std::vector<std::uint8_t> png = image->get_as_png(2.0f, true);
  if (png.empty())
    png = image->get_as_png(1.0f, true);
  if (png.empty() || png.size() > kMaxFaviconBytes)
    return;
  // Copied into locals so that the posted work does not capture this callback object, which may be
  // gone when the work runs.
  const std::uint64_t tab_id = tab_id_;
  const std::uint64_t navigation = navigation_;
  if (cef::currently_on(cef::ThreadId::ui)) {
    mac::on_tab_favicon_loaded(tab_id, navigation, std::move(png));
    return;
  }
  mac::post_ui_work([tab_id, navigation, png = std::move(png)]() mutable {
    mac::on_tab_favicon_loaded(tab_id, navigation, std::move(png));
  });
}

}  // namespace orbitnest::cef_app::handler
