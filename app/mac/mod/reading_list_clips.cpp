/*
 * Saves a tab's page as an offline article in the reading list. save_tab_to_reading_list gathers
 * what it needs from the window, a background job extracts the article over the DevTools endpoint,
 * and a UI task brings the result back to store_clipped_page. That function writes the article,
 * opens the sidebar and refreshes the windows. Errors travel along the same path as values, so
 * failures on the worker are also shown to the user from the UI task.
 */
#include "app/mac/mod/reading_list_clips.h"

#include <memory>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_page_target.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/mod/worker_pool.h"
#include "app/mac/theme/theme.h"
#include "core/cdp/clipped_article.h"
#include "core/cdp/session.h"
#include "core/cdp/targets.h"
#include "core/persistence/url_helpers.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

constexpr std::string_view kReadingListOrigin = "Reading List";

// Carries the worker's result, article or error, to the UI thread, where dialogs and window state
// may be touched.
class ReadingListClippedTask : public UiTask {
 public:
  ReadingListClippedTask(WindowId window_id, Result<ClippedPage> clipped)
      : window_id_(window_id), clipped_(std::move(clipped)) {}

 private:
  void run() override { store_clipped_page(window_id_, clipped_); }

  WindowId window_id_;
  Result<ClippedPage> clipped_;
};

// The tab's page (by the target id the engine gave its browser) reduced to an article, over the
// engine's DevTools endpoint.
Result<ClippedPage> clip_page(std::uint16_t port, const Result<std::string>& target_id) {
  // A failed target lookup is passed on from here, so it reaches the user by the same route as a
  // failed connection.
  if (!target_id)
    return target_id.error();
  auto target = cdp::find_page_target_ws(port, *target_id);
  if (!target)
    return Error(target.error().message());
  auto session = cdp::CdpSession::connect(*target);
  if (!session)
    return Error(session.error().message());
  auto article = session->extract_article_for_clipping();
  if (!article)
    return Error(article.error().message());
  // A page with nothing to read would leave an empty offline copy behind.
  if (text::trim(article->markdown).empty())
    return Error("the page has no article text to save");
  return ClippedPage{std::move(article->url), std::move(article->title),
                     std::move(article->excerpt), std::move(article->markdown)};
}

// Clipping takes time and the window may have closed meanwhile; the result then goes to the window
// ui_rc picks, or to none.
BrowserUiHandle window_or_fallback(WindowId window_id) {
  if (BrowserUiHandle handle = ui_for_id(window_id))
    return handle;
  return ui_rc();
}

}  // namespace

void save_tab_to_reading_list(std::uint64_t tab_id) {
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    handle = ui_rc();
  if (!handle)
    return;
  WindowId window_id = 0;
  std::uint16_t port = 0;
  // Holds an error until the lookup below replaces it, as a Result needs either a value or an
  // error.
  Result<std::string> target_id = Error("no tab");
  {
    auto ui = handle->take();
    const state::TabMeta* tab = ui->store.tab(tab_id);
    if (tab == nullptr || !persistence::is_trackable_url(tab->url))
      return;
    window_id = ui->window_id;
    port = ui->cdp_port;
    target_id = tab_page_target_id(*ui, tab_id);
  }
  // The job gets its own copies of the id, port and target, so it never reads window state from
  // the worker thread.
  background_jobs().post([target_id = std::move(target_id), window_id, port] {
    post_ui_task(std::make_shared<ReadingListClippedTask>(window_id, clip_page(port, target_id)));
  });
}

void store_clipped_page(std::uint64_t window_id, const Result<ClippedPage>& clipped) {
  if (!clipped) {
    dialogs::show_js_alert(kReadingListOrigin,
                           fmt::format("Could not save offline copy: {}", clipped.error().message()));
    return;
  }
  // With no window left to ask for its theme, the article is saved in the light style.
  bool dark = false;
  if (BrowserUiHandle handle = window_or_fallback(window_id)) {
    dark = theme::resolve_effective_theme(handle->take()->config.theme_mode) ==
           theme::ThemeMode::Dark;
  }
  auto stored = finish_reading_list_clip(clipped->url, clipped->title, clipped->excerpt,
                                         clipped->markdown, dark);
  if (!stored) {
    dialogs::show_js_alert(kReadingListOrigin, fmt::format("Failed writing offline archive: {}",
                                                           stored.error().message()));
    return;
  }
  // Looked up afresh, as no lease is held while the article is written. With no window open the
  // article is still saved, and only the sidebar and folder sync steps are skipped.
  BrowserUiHandle handle = window_or_fallback(window_id);
  if (!handle) {
    refresh_all_open_windows();
    return;
  }
  config::AppConfig config;
  {
    auto ui = handle->take();
    ui->sidebar_section = 4;
    ui->store.sidebar_open = true;
    ui->relayout();
    ui->refresh_all();
    // Copied so that the folder sync runs after the lease has ended.
    config = ui->config;
  }
  maybe_auto_sync_to_folder(config);
  refresh_all_open_windows();
}

// Returns the stored entry, or the error that store_clipped_page shows as a failed write.
Result<reading_list::ReadingListEntry> finish_reading_list_clip(std::string_view url,
                                                                std::string_view title,
                                                                std::string_view excerpt,
                                                                std::string_view markdown,
                                                                bool dark) {
  return with_reading_list([&](reading_list::ReadingListStore& list) {
    return list.save_article(url, title, excerpt, markdown, dark);
  });
}

}  // namespace orbitnest::mac
