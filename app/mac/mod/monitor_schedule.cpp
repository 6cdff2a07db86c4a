/*
 * Gates the shared monitor poll: the elapsed time is tested before the store is touched, so no
 * monitor file is read until the interval has passed.
 */
#include "app/mac/mod/monitor_schedule.h"

#include "app/mac/mod/app_stores.h"

namespace orbitnest::mac {

bool take_due_monitor_poll(std::uint64_t now_ms) {
  const std::uint64_t elapsed = now_ms > LAST_MONITOR_POLL_MS ? now_ms - LAST_MONITOR_POLL_MS : 0;
  if (elapsed < kMonitorPollIntervalMs)
    return false;
  if (!PAGE_MONITORS)
    PAGE_MONITORS = monitor::PageMonitorStore::load();
  if (PAGE_MONITORS->entries.empty())
    return false;
  LAST_MONITOR_POLL_MS = now_ms;
  return true;
}

}  // namespace orbitnest::mac
