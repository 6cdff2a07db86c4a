#include "app/mac/mod/monitor_jobs.h"

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/feature_notices.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/mod/worker_pool.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

constexpr std::string_view kNoThreadMessage = "no background thread could be started";

std::chrono::milliseconds FETCH_TIMEOUT = monitor::kFetchTimeout;

WorkerPool& monitor_workers() {
  static WorkerPool pool("page monitors", kMonitorWorkerThreads);
  return pool;
}

void save_monitors() {
  with_monitors([](const monitor::PageMonitorStore& store) {
    report_save(kPageMonitorsStore, store.save());
  });
}

// The message goes to the window's settings line; the window is redrawn either way.
void show_in_window(WindowId window_id, const std::optional<std::string>& message) {
  BrowserUiHandle handle = window_or_target(window_id);
  if (!handle)
    return;
  auto ui = handle->take();
  if (message)
    ui->settings_status = *message;
  ui->refresh_all();
}

}  // namespace

void MonitorCheckedTask::run() {
  std::optional<std::string> message;
  if (const auto* snapshot = std::get_if<monitor::PageSnapshot>(&outcome_)) {
    const std::optional<MonitorCheckOutcome> applied = finish_monitor_check(monitor_id_, *snapshot);
    // Deleted while its page was fetched: there is nothing left to report on.
    if (!applied)
      return;
    if (applied->changed)
      message = fmt::format("Page changed ({}): {}", applied->url, applied->summary);
    else if (user_initiated_)
      message = fmt::format("No changes detected on {}.", applied->url);
  } else if (user_initiated_) {
    message = fmt::format("Monitor check failed: {}", std::get<MonitorFailure>(outcome_).message);
  }
  show_in_window(window_id_, message);
}

void MonitorAddedTask::run() {
  std::string message;
  if (const auto* text = std::get_if<std::string>(&outcome_)) {
    finish_monitor_add(url_, title_, *text);
    message = fmt::format("Added page change monitor for {}.", url_);
  } else {
    message = fmt::format("Could not monitor page: {}", std::get<MonitorFailure>(outcome_).message);
  }
  BrowserUiHandle handle = window_or_target(window_id_);
  if (!handle)
    return;
  {
    auto ui = handle->take();
    if (settings_window_visible(*ui)) {
      report_in_settings(*ui, std::move(message));
      return;
    }
  }
  // The alert runs its own loop: the window is given back first.
  dialogs::show_js_alert("Page Change Monitor", message);
}

std::optional<MonitorCheckOutcome> finish_monitor_check(const std::string& monitor_id,
                                                        const monitor::PageSnapshot& snapshot) {
  auto outcome = with_monitors([&](monitor::PageMonitorStore& store) -> std::optional<MonitorCheckOutcome> {
    const bool changed =
        store.apply_check_result(monitor_id, snapshot.title, snapshot.text, snapshot.hash);
    for (const monitor::PageMonitorEntry& entry : store.entries) {
      if (entry.id == monitor_id)
        return MonitorCheckOutcome{changed, entry.url, entry.change_summary};
    }
    return std::nullopt;
  });
  if (outcome)
    save_monitors();
  return outcome;
}

void finish_monitor_add(const std::string& url, const std::string& title, const std::string& text) {
  with_monitors([&](monitor::PageMonitorStore& store) { (void)store.add_or_update(url, title, text); });
  save_monitors();
}

std::optional<std::string> open_page_monitor_at(std::size_t index) {
  auto url = with_monitors([&](monitor::PageMonitorStore& store) -> std::optional<std::string> {
    if (index >= store.entries.size())
      return std::nullopt;
    store.entries[index].changed = false;
    return store.entries[index].url;
  });
  if (url)
    save_monitors();
  return url;
}

std::optional<std::pair<std::string, std::string>> check_page_monitor_at(std::size_t index) {
  return with_monitors(
      [&](const monitor::PageMonitorStore& store) -> std::optional<std::pair<std::string, std::string>> {
        if (index >= store.entries.size())
          return std::nullopt;
        return std::pair{store.entries[index].id, store.entries[index].url};
      });
}

void delete_page_monitor_at(std::size_t index) {
  const bool removed = with_monitors([&](monitor::PageMonitorStore& store) {
    if (index >= store.entries.size())
      return false;
    const std::string id = store.entries[index].id;
    return store.remove(id);
  });
  if (removed)
    save_monitors();
}

bool spawn_monitor_check(WindowId window_id, std::string monitor_id, std::string url,
                         bool user_initiated) {
  const bool queued = monitor_workers().post([window_id, monitor_id, url, user_initiated,
                                              timeout = FETCH_TIMEOUT](std::stop_token stop) {
    auto snapshot = monitor::fetch_page_snapshot(url, timeout, std::move(stop));
    std::variant<monitor::PageSnapshot, MonitorFailure> outcome =
        snapshot ? std::variant<monitor::PageSnapshot, MonitorFailure>(std::move(*snapshot))
                 : MonitorFailure{snapshot.error().message()};
    post_ui_task(std::make_shared<MonitorCheckedTask>(window_id, monitor_id, user_initiated,
                                                      std::move(outcome)));
  });
  if (!queued && user_initiated)
    show_in_window(window_id, fmt::format("Monitor check failed: {}", kNoThreadMessage));
  return queued;
}

void check_all_page_monitors(bool user_initiated) {
  BrowserUiHandle target = ui_rc();
  const WindowId window_id = target ? target->take()->window_id : 0;
  target.reset();
  const auto pairs = with_monitors([](const monitor::PageMonitorStore& store) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const monitor::PageMonitorEntry& entry : store.entries)
      pairs.emplace_back(entry.id, entry.url);
    return pairs;
  });
  for (const auto& [id, url] : pairs) {
    // With no thread to run on, the rest would fail the same way; one message says it.
    if (!spawn_monitor_check(window_id, id, url, user_initiated))
      return;
  }
}

void add_active_page_to_monitor() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  const std::optional<std::uint64_t> tab = handle->take()->store.active_tab_id();
  handle.reset();
  if (tab)
    add_current_page_to_monitor(*tab);
}

void add_current_page_to_monitor(std::uint64_t tab_id) {
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    handle = ui_rc();
  if (!handle)
    return;
  std::string url;
  std::string tab_title;
  WindowId window_id = 0;
  {
    auto ui = handle->take();
    const state::TabMeta* tab = ui->store.tab(tab_id);
    if (tab == nullptr || !(tab->url.starts_with("http://") || tab->url.starts_with("https://")))
      return;
    url = tab->url;
    tab_title = tab->title;
    window_id = ui->window_id;
  }
  const bool queued = monitor_workers().post([url, tab_title, window_id,
                                              timeout = FETCH_TIMEOUT](std::stop_token stop) {
    auto snapshot = monitor::fetch_page_snapshot(url, timeout, std::move(stop));
    if (!snapshot) {
      post_ui_task(std::make_shared<MonitorAddedTask>(url, tab_title, window_id,
                                                      MonitorFailure{snapshot.error().message()}));
      return;
    }
    std::string title = text::trim(snapshot->title).empty() ? tab_title : snapshot->title;
    post_ui_task(std::make_shared<MonitorAddedTask>(url, std::move(title), window_id,
                                                    std::move(snapshot->text)));
  });
  if (!queued) {
    post_ui_task(std::make_shared<MonitorAddedTask>(url, tab_title, window_id,
                                                    MonitorFailure{std::string(kNoThreadMessage)}));
  }
}

void wait_for_monitor_jobs() {
  monitor_workers().wait_idle();
}

void set_monitor_fetch_timeout_for_testing(std::chrono::milliseconds timeout) {
  FETCH_TIMEOUT = timeout;
}

void refuse_monitor_threads_for_testing(bool refuse) {
  monitor_workers().refuse_threads_for_testing(refuse);
}

}  // namespace orbitnest::mac
