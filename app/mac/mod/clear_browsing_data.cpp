#include "app/mac/mod/clear_browsing_data.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/history_recording.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/site_data_jobs.h"
#include "app/mac/mod/tracked_jobs.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "platform/appkit/foundation.h"
#include "platform/cef/request_context.h"

namespace orbitnest::mac {

namespace {

// The storage clearing runs after the notice; a failure replaces it, so the user is never told
// that data went which is still there.
class SiteDataClearFailedTask final : public WindowTask {
 public:
  SiteDataClearFailedTask(WindowId window_id, std::string why)
      : WindowTask(window_id), why_(std::move(why)) {}

 protected:
  void run_on_window(const BrowserUiHandle& handle) override {
    auto ui = handle->take();
    ui->settings_status =
        "Cleared selected browsing data, but site storage could not be cleared: " + why_;
    ui->refresh_all();
  }

 private:
  std::string why_;
};

// Every context whose cookies and stored data go: the engine's profile, then each isolated
// space's.
std::vector<std::shared_ptr<cef::RequestContext>> contexts_to_clear() {
  std::vector<std::shared_ptr<cef::RequestContext>> contexts = {
      cef::RequestContext::get_global_context()};
  for (const auto& [key, context] : SPACE_CONTEXTS)
    if (context)
      contexts.push_back(context);
  return contexts;
}

// The addresses of every open window's tabs.
std::vector<std::string> open_page_urls() {
  std::vector<std::string> urls;
  for (WindowId id : all_window_ids()) {
    if (BrowserUiHandle other = ui_for_id(id)) {
      if (other->is_taken())
        continue;
      auto ui = other->take();
      for (const auto& tab : ui->store.tabs)
        urls.push_back(tab.url);
    }
  }
  return urls;
}

void clear_cookies_and_site_data(WindowId window_id, std::vector<std::string> page_urls) {
  auto contexts = contexts_to_clear();
  start_tracked_job([window_id, contexts = std::move(contexts), page_urls = std::move(page_urls)] {
    std::optional<std::string> failure;
    for (const auto& context : contexts) {
      auto cookies = context->get_cookie_manager();
      std::vector<std::string> domains;
      if (auto all = cookies->get_all_cookies())
        for (const auto& cookie : *all)
          domains.push_back(cookie.domain);
      (void)cookies->delete_cookies("", "");
      // Only the engine's profile keeps its pages' storage on disk; an isolated space's
      // storage lives in memory with its context.
      if (!context->is_global())
        continue;
      if (auto cleared = context->clear_site_data(origins_to_clear(domains, page_urls));
          !cleared && !failure)
        failure = cleared.error().to_string();
    }
    if (failure)
      post_ui_task(std::make_shared<SiteDataClearFailedTask>(window_id, *failure));
  });
}

}  // namespace

std::vector<std::string> origins_to_clear(const std::vector<std::string>& cookie_domains,
                                          const std::vector<std::string>& page_urls) {
  std::set<std::string> origins;
  for (std::string domain : cookie_domains) {
    if (domain.starts_with('.'))
      domain.erase(0, 1);
    if (domain.empty())
      continue;
    origins.insert("https://" + domain);
    origins.insert("http://" + domain);
  }
  for (const std::string& url : page_urls)
    if (url.starts_with("http://") || url.starts_with("https://"))
      origins.insert(origin_of_url(url));
  return {origins.begin(), origins.end()};
}

void toggle_clear_data_flag_action(appkit::NSObject* sender) {
  const std::int64_t tag = appkit::tag_of(sender).value_or(0);
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto ui = handle->take();
  if (tag >= 0 && tag < static_cast<std::int64_t>(ui->clear_data_flags.size()))
    ui->clear_data_flags[static_cast<std::size_t>(tag)] =
        !ui->clear_data_flags[static_cast<std::size_t>(tag)];
  ui->refresh_all();
}

void execute_clear_browsing_data_action(appkit::NSObject*) {
  execute_clear_browsing_data();
}

void execute_clear_browsing_data() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::array<bool, 4> flags{};
  {
    auto ui = handle->take();
    flags = ui->clear_data_flags;
    if (std::none_of(flags.begin(), flags.end(), [](bool on) { return on; })) {
      ui->settings_status = "Select at least one data category to clear.";
      ui->refresh_all();
      return;
    }
  }
  if (!dialogs::confirm_destructive_action("Clear Browsing Data?",
                                           "Selected local browsing data will be permanently deleted.",
                                           "Clear Data"))
    return;

  std::vector<std::string> page_urls;
  if (flags[kClearCookiesAndSiteData])
    page_urls = open_page_urls();
  if (flags[kClearAuthAndSsl]) {
    for (const auto& context : contexts_to_clear()) {
      context->clear_http_auth_credentials();
      context->clear_certificate_exceptions();
    }
  }
  std::vector<persistence::HistoryEntry> emptied;
  bool spread_history = false;
  {
    auto ui = handle->take();
    if (flags[kClearCookiesAndSiteData]) {
      for (const auto& entry : ui->history.entries)
        page_urls.push_back(entry.url);
      clear_cookies_and_site_data(ui->window_id, std::move(page_urls));
    }
    if (flags[kClearHistory]) {
      ui->history.clear();
      if (!ui->is_private)
        (void)save_shared_history(ui->history);
      emptied = ui->history.entries;
      // A private window's history is its own; the others keep theirs.
      spread_history = !ui->is_private;
    }
    if (flags[kClearDownloadsList])
      std::erase_if(ui->downloads, [](const DownloadState& row) { return !row.in_progress; });
    ui->settings_status = "Cleared selected browsing data.";
    ui->refresh_all();
  }
  if (spread_history)
    sync_history_across_windows(emptied);
}

}  // namespace orbitnest::mac
