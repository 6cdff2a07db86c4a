/*
 * Reads a tab's cookies and localStorage over the DevTools protocol and deletes single entries
 * from them. Each operation starts on the UI thread, which copies out of the window what the job
 * needs; the job talks to the page without touching window state, and a posted task brings the
 * outcome back. The window's snapshot and SNAPSHOT_TABS belong together: a deletion finds its
 * entry in the snapshot and goes to the tab recorded for it. A successful deletion starts a new
 * read, so the list follows the page.
 */
#include "app/mac/mod/site_data_jobs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app/mac/mod/action_tags.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/tab_page_target.h"
#include "app/mac/mod/tracked_jobs.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"
#include "core/cdp/evaluation.h"
#include "core/cdp/session.h"
#include "core/cdp/site_storage.h"
#include "core/cdp/targets.h"
#include "core/persistence/url_helpers.h"
#include "platform/json/json.h"

namespace orbitnest::mac {

namespace {

// The tab each window's snapshot was read from, so deletions reach that tab's page.
thread_local std::map<WindowId, std::uint64_t> SNAPSHOT_TABS;

// The tab's page, by the target id the engine gave its browser (read on the UI thread).
Result<cdp::CdpSession> connect_to_tab_page(std::uint16_t port,
                                            const Result<std::string>& target_id) {
  // Target id, socket address and connection are tried in turn; the first failure ends the
  // attempt, and its message is what the settings line shows.
  if (!target_id)
    return target_id.error();
  auto address = cdp::find_page_target_ws(port, *target_id);
  if (!address)
    return Error(address.error().message());
  auto session = cdp::CdpSession::connect(*address);
  if (!session)
    return Error(session.error().message());
  return session;
}

// Brings a finished read back to its window. The loading flag is cleared on success and failure
// alike, so a failed read does not leave the page waiting. After an error, or with text that does
// not parse, the earlier snapshot stays.
class SiteDataLoadedTask final : public WindowTask {
 public:
  SiteDataLoadedTask(WindowId window_id, std::uint64_t tab_id, std::string json_text,
                     std::optional<std::string> error)
      : WindowTask(window_id),
        tab_id_(tab_id),
        json_text_(std::move(json_text)),
        error_(std::move(error)) {}

 protected:
  void run_on_window(const BrowserUiHandle& handle) override {
    auto ui = handle->take();
    ui->site_data_loading = false;
    if (error_) {
      ui->settings_status = "Failed inspecting site data: " + *error_;
    } else if (auto snapshot = cdp::site_storage_from_json_text(json_text_)) {
      ui->site_storage = std::move(*snapshot);
      // Set in the same step as the snapshot, so the entries and the tab they came from change
      // together.
      SNAPSHOT_TABS[ui->window_id] = tab_id_;
    }
    ui->refresh_all();
  }

 private:
  std::uint64_t tab_id_;
  std::string json_text_;
  std::optional<std::string> error_;
};

// Shows how a deletion went and, if it succeeded, reads the site data again. After a failure the
// list is kept as it is.
class SiteDataDeletedTask final : public WindowTask {
 public:
  SiteDataDeletedTask(WindowId window_id, std::string message, bool deleted)
      : WindowTask(window_id), message_(std::move(message)), deleted_(deleted) {}

 protected:
  void run_on_window(const BrowserUiHandle& handle) override {
    {
      auto ui = handle->take();
      ui->settings_status = message_;
      ui->refresh_all();
    }
    // Outside the block, because the refresh takes the window itself.
    if (deleted_)
      refresh_site_data_for_active_tab();
  }

 private:
  std::string message_;
  bool deleted_;
};

// What a deletion needs from the window: the snapshot's origin and the tab it was read from.
struct DeletionTarget {
  WindowId window_id = 0;
  std::uint16_t port = 0;
  // Holds an error until deletion_for fills in a tab's id; connecting with it unfilled would fail
  // with this message.
  Result<std::string> target_id = Error("no tab");
  std::string origin_url;
};

// Removes the key only while the page still shows the listed origin, so a tab that has moved on
// to another site never loses that site's key.
Result<void> delete_key_for_origin(cdp::CdpSession& session, std::string_view origin,
                                   std::string_view key) {
  // The origin check and the removal run in one script, so the page cannot navigate between them.
  // Doubled braces are fmt's way of writing literal ones, and js_string_literal turns the origin
  // and key into script strings, since a key may itself contain quotes.
  const std::string expression = fmt::format(
      "(function() {{ if (location.origin !== {0}) return 'elsewhere';"
      " try {{ localStorage.removeItem({1}); }} catch (_e) {{ return 'refused'; }}"
      " return 'removed'; }})()",
      cdp::js_string_literal(origin), cdp::js_string_literal(key));
  auto returned = session.call("Runtime.evaluate", cdp::evaluate_params(expression, true));
  if (!returned)
    return Error(returned.error().message());
  const json::Value* value = cdp::evaluation_value(*returned);
  // A missing or non-string value becomes empty text and ends in the last error below.
  const std::string outcome = value && value->is_string() ? value->get<std::string>() : "";
  if (outcome == "removed")
    return {};
  if (outcome == "elsewhere")
    return Error(fmt::format("the tab no longer shows {}", origin));
  return Error("the page refused to change its localStorage");
}

}  // namespace

std::string origin_of_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos)
    return std::string(url);
  const auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, path_start));
}

void refresh_site_data_for_active_tab() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string url;
  std::uint64_t tab_id = 0;
  WindowId window_id = 0;
  std::uint16_t port = 0;
  Result<std::string> target_id = Error("no tab");
  {
    auto ui = handle->take();
    const state::TabMeta* tab = ui->store.active_tab();
    // The old snapshot is dropped here so that no entries of another page stay listed and open to
    // deletion.
    if (tab == nullptr || !persistence::is_trackable_url(tab->url)) {
      ui->site_storage.reset();
      ui->site_data_loading = false;
      if (tab != nullptr)
        ui->settings_status = "Active tab is an internal page (no cookies or localStorage).";
      ui->refresh_all();
      return;
    }
    url = tab->url;
    tab_id = tab->id;
    window_id = ui->window_id;
    port = ui->cdp_port;
    // The id is looked up while the window is held, since the job must not reach into window
    // state.
    target_id = tab_page_target_id(*ui, tab_id);
    // Set and drawn before the job starts; SiteDataLoadedTask clears it.
    ui->site_data_loading = true;
    ui->refresh_all();
  }
  // Captures by value, because the job may run after this function has returned.
  start_tracked_job([url, tab_id, window_id, port, target_id] {
    std::string json_text;
    std::optional<std::string> error;
    if (auto session = connect_to_tab_page(port, target_id))
      json_text = cdp::to_json_text(session->inspect_site_storage(url));
    else
      error = session.error().message();
    post_ui_task(std::make_shared<SiteDataLoadedTask>(window_id, tab_id, std::move(json_text),
                                                      std::move(error)));
  });
}

namespace {

// The snapshot's entry at the sender's index and where it was read; none for a negative or
// out-of-range index or a window without a snapshot.
template <typename Entry, typename Pick>
std::optional<std::pair<DeletionTarget, Entry>> deletion_for(appkit::NSObject* sender, Pick pick) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  if (!index)
    return std::nullopt;
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return std::nullopt;
  auto ui = handle->take();
  if (!ui->site_storage)
    return std::nullopt;
  // The pick checks the range, as the list may have become shorter since the row was drawn: index
  // 3 of 3 entries gives none.
  std::optional<Entry> entry = pick(*ui->site_storage, *index);
  if (!entry)
    return std::nullopt;
  DeletionTarget target;
  target.window_id = ui->window_id;
  target.port = ui->cdp_port;
  target.origin_url = ui->site_storage->origin;
  // The recorded tab comes first, even if the user has switched tabs since; the active tab is used
  // only when none is recorded.
  const auto read_tab = SNAPSHOT_TABS.find(ui->window_id);
  if (read_tab != SNAPSHOT_TABS.end())
    target.target_id = tab_page_target_id(*ui, read_tab->second);
  else if (const state::TabMeta* tab = ui->store.active_tab())
    target.target_id = tab_page_target_id(*ui, tab->id);
  else
    return std::nullopt;
  // The entry leaves as its own copy, so a later refresh of the snapshot cannot change what the
  // job deletes.
  return std::pair{std::move(target), std::move(*entry)};
}

}  // namespace

void refresh_site_data_action(appkit::NSObject*) {
  refresh_site_data_for_active_tab();
}

void delete_site_cookie_action(appkit::NSObject* sender) {
  auto deletion = deletion_for<cdp::SiteCookie>(
      sender, [](const cdp::SiteStorageSnapshot& snapshot, std::size_t index) {
        return index < snapshot.cookies.size() ? std::optional(snapshot.cookies[index])
                                               : std::nullopt;
      });
  if (!deletion)
    return;
  start_tracked_job([target = std::move(deletion->first), cookie = std::move(deletion->second)] {
    // The lambda is called on the spot and gathers each failure into one Result, so a single task
    // is posted whichever way it goes.
    Result<void> done = [&]() -> Result<void> {
      auto session = connect_to_tab_page(target.port, target.target_id);
      if (!session)
        return session.error();
      // Name, domain and path together identify a cookie; the same name can exist under several
      // domains or paths.
      if (auto deleted = session->delete_site_cookie(cookie.name, cookie.domain, cookie.path);
          !deleted)
        return Error(deleted.error().message());
      return {};
    }();
    post_ui_task(std::make_shared<SiteDataDeletedTask>(
        target.window_id,
        done ? fmt::format("Deleted cookie {}.", cookie.name)
             : fmt::format("Failed deleting cookie: {}", done.error().message()),
        static_cast<bool>(done)));
  });
}

void delete_local_storage_key_action(appkit::NSObject* sender) {
  auto deletion = deletion_for<std::string>(
      sender, [](const cdp::SiteStorageSnapshot& snapshot, std::size_t index) {
        // Only the key is taken from the pair, as removal does not need the value.
        return index < snapshot.local_storage.size()
                   ? std::optional(snapshot.local_storage[index].first)
                   : std::nullopt;
      });
  if (!deletion)
    return;
  start_tracked_job([target = std::move(deletion->first), key = std::move(deletion->second)] {
    Result<void> done = [&]() -> Result<void> {
      auto session = connect_to_tab_page(target.port, target.target_id);
      if (!session)
        return session.error();
      return delete_key_for_origin(*session, origin_of_url(target.origin_url), key);
    }();
    post_ui_task(std::make_shared<SiteDataDeletedTask>(
        target.window_id,
        done ? fmt::format("Removed localStorage key {}.", key)
             : fmt::format("Failed removing key: {}", done.error().message()),
        static_cast<bool>(done)));
  });
}

}  // namespace orbitnest::mac
