#pragma once

// The page monitors on the window side: the one store of the application, the jobs that take a
// page's first snapshot and check it again on a few background threads, and the results applied
// on the main thread with their messages in the settings message line. Main thread only, except
// where said.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_id.h"
#include "core/monitor/page_snapshot.h"

namespace orbitnest::mac {

// How many pages are fetched at once, however many monitors exist.
inline constexpr std::size_t kMonitorWorkerThreads = 4;

// Runs `use` on the monitors, loading them first when they are not loaded yet.
template <typename F>
decltype(auto) with_monitors(F&& use) {
  if (!PAGE_MONITORS)
    PAGE_MONITORS = monitor::PageMonitorStore::load();
  return std::forward<F>(use)(*PAGE_MONITORS);
}

// Queues a check of every monitor for the target window (0 when none is open). A check that
// cannot be queued is reported like a failed one.
void check_all_page_monitors(bool user_initiated);
// Queues one check; false when no background thread could take it (then reported as a failed
// check when the user asked for it).
bool spawn_monitor_check(WindowId window_id, std::string monitor_id, std::string url,
                         bool user_initiated);
// Starts watching the page of the target window's active tab.
void add_active_page_to_monitor();
// Starts watching the page of the tab; only http and https pages can be watched.
void add_current_page_to_monitor(std::uint64_t tab_id);

// Why a fetch gave nothing: the outermost message of its error.
struct MonitorFailure {
  std::string message;
};

// A check's outcome, back on the main thread.
class MonitorCheckedTask final : public UiTask {
 public:
  MonitorCheckedTask(WindowId window_id, std::string monitor_id, bool user_initiated,
                     std::variant<monitor::PageSnapshot, MonitorFailure> outcome)
      : window_id_(window_id),
        monitor_id_(std::move(monitor_id)),
        user_initiated_(user_initiated),
        outcome_(std::move(outcome)) {}

 protected:
  void run() override;

 private:
  WindowId window_id_;
  std::string monitor_id_;
  bool user_initiated_;
  std::variant<monitor::PageSnapshot, MonitorFailure> outcome_;
};

// A first snapshot's outcome, back on the main thread.
class MonitorAddedTask final : public UiTask {
 public:
  MonitorAddedTask(std::string url, std::string title, WindowId window_id,
                   std::variant<std::string, MonitorFailure> outcome)
      : url_(std::move(url)),
        title_(std::move(title)),
        window_id_(window_id),
        outcome_(std::move(outcome)) {}

 protected:
  void run() override;

 private:
  std::string url_;
  std::string title_;
  WindowId window_id_;
  std::variant<std::string, MonitorFailure> outcome_;  // the visible text, or why not
};

// The store operations behind the settings rows, by row index (newest first); each change is
// saved at once (a failed save keeps the change in memory).
struct MonitorCheckOutcome {
  bool changed = false;
  std::string url;
  std::string summary;
};
// None when the monitor is gone.
std::optional<MonitorCheckOutcome> finish_monitor_check(const std::string& monitor_id,
                                                        const monitor::PageSnapshot& snapshot);
void finish_monitor_add(const std::string& url, const std::string& title, const std::string& text);
// Clears the changed mark; the address, or none past the end.
std::optional<std::string> open_page_monitor_at(std::size_t index);
// The id and address, or none past the end.
std::optional<std::pair<std::string, std::string>> check_page_monitor_at(std::size_t index);
void delete_page_monitor_at(std::size_t index);

// Blocks until every queued page fetch has finished and posted its result (tests).
void wait_for_monitor_jobs();
// Shortens the time a page fetch may take (tests of a page that never answers).
void set_monitor_fetch_timeout_for_testing(std::chrono::milliseconds timeout);
// Makes the monitor threads fail to start (tests).
void refuse_monitor_threads_for_testing(bool refuse);

}  // namespace orbitnest::mac
