/*
 * Gathers blocked requests per tab and adds them to the tabs in batches, and opens links next to
 * the tab they came from. Counting touches just a mutex-guarded map, so it can run on any thread;
 * the first block of a batch schedules one delayed task, and later ones join it. The task empties
 * the map, updates the tabs on the UI thread and then redraws the windows that changed.
 */
#include "app/mac/mod/page_requests.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_id.h"
#include "app/mac/mod/window_registry.h"

namespace orbitnest::mac {

namespace {

// Blocks counted on the io thread and not yet applied; a flush is scheduled while any wait.
struct PendingBlocks {
  std::mutex mutex;
  std::map<std::uint64_t, std::uint64_t> counts;
  bool flush_scheduled = false;
};

PendingBlocks& pending_blocks() {
  // Allocated once and never destroyed, so a thread still counting during shutdown does not touch
  // a dead mutex.
  static auto* pending = new PendingBlocks;
  return *pending;
}

class ApplyBlockedCountsTask : public UiTask {
 protected:
  void run() override { apply_blocked_request_counts(); }
};

bool counts_on_a_tab(std::uint64_t tab_id) {
  return tab_id < kFirstPopupTabId || tab_id == kPeekTabId;
}

}  // namespace

void note_request_blocked(std::uint64_t tab_id) {
  if (!counts_on_a_tab(tab_id))
    return;
  auto& pending = pending_blocks();
  {
    std::lock_guard lock(pending.mutex);
    ++pending.counts[tab_id];
    // A flush that is already scheduled will pick this count up, so a burst of 200 blocks posts
    // one task.
    if (pending.flush_scheduled)
      return;
    pending.flush_scheduled = true;
  }
  // Posted outside the lock. If posting fails the flag must be cleared, or later blocks would wait
  // for a flush that never comes; the gathered counts are dropped with it.
  if (!post_ui_task_delayed(std::make_shared<ApplyBlockedCountsTask>(), kBlockedCountFlushDelayMs)) {
    std::lock_guard lock(pending.mutex);
    pending.counts.clear();
    pending.flush_scheduled = false;
  }
}

void apply_blocked_request_counts() {
  std::map<std::uint64_t, std::uint64_t> counts;
  {
    auto& pending = pending_blocks();
    std::lock_guard lock(pending.mutex);
    // Swapping keeps the lock short. Clearing the flag under the same lock means a block counted
    // after this point schedules a flush of its own.
    counts.swap(pending.counts);
    pending.flush_scheduled = false;
  }
  // Keyed by window, so tabs 3 and 5 of one window lead to a single redraw, made once all counts
  // are in.
  std::map<WindowId, BrowserUiHandle> changed;
  for (const auto& [tab_id, count] : counts) {
    BrowserUiHandle handle = ui_for_tab(tab_id);
    // A window that is already taken further up the call stack is skipped, not taken a second
    // time.
    if (!handle || handle->is_taken())
      continue;
    auto ui = handle->take();
    state::TabMeta* tab = ui->store.tab_mut(tab_id);
    if (tab == nullptr)
      continue;
    tab->blocked_count += count;
    changed.emplace(ui->window_id, handle);
  }
  for (const auto& [window_id, handle] : changed) {
    if (handle->is_taken())
      continue;
    handle->take()->refresh_all();
  }
}

void open_url_beside_tab(std::uint64_t opener_tab_id, std::string_view url, bool background) {
  // Id 0 and no space stand for "not found" and are passed on as they are. The lease ends with the
  // if block, before the tab is opened.
  WindowId window_id = 0;
  std::optional<std::uint64_t> space_id;
  if (BrowserUiHandle handle = ui_for_tab(opener_tab_id); handle && !handle->is_taken()) {
    auto ui = handle->take();
    window_id = ui->window_id;
    if (const state::TabMeta* tab = ui->store.tab(opener_tab_id))
      space_id = tab->space_id;
  }
  open_url_in_space_in_window(window_id, space_id, url, background);
}

}  // namespace orbitnest::mac
