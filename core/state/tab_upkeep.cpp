// Keeping a window's tabs cheap and tidy: sleep, archive candidates, auto-reload and zoom.

#include "core/state/tab_upkeep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/persistence/url_helpers.h"
#include "core/state/browser_store.h"
#include "core/state/clock.h"

namespace orbitnest::state {
namespace {

// Must stay in ascending order, because step_zoom_percent searches it by bisection.
constexpr std::array<std::uint16_t, 13> kZoomSteps = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
constexpr double kLnZoomFactor = 0.1823215567939546;  // ln(1.2)
constexpr std::uint64_t kMsPerMinute = 60'000;
constexpr std::uint64_t kMsPerHour = 3'600'000;

// If the clock was set back, the last activity lies in the future. That counts as no idle time,
// where a plain subtraction would wrap to a huge one.
std::uint64_t idle_ms(std::uint64_t now_ms, std::uint64_t last_active_ms) {
  return now_ms > last_active_ms ? now_ms - last_active_ms : 0;
}

// The seconds are widened before the multiplication, which would overflow 32 bits above 4,294,967
// seconds. A sum that does not fit is held at the largest value.
std::uint64_t due_after(std::uint64_t now_ms, std::uint32_t interval_secs) {
  const std::uint64_t interval_ms = std::uint64_t{interval_secs} * 1000;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return now_ms > max - interval_ms ? max : now_ms + interval_ms;
}

}  // namespace

// A tab shown in any space is refused. Only the record changes: it drops its browser id and is no
// longer loading.
bool BrowserStore::mark_tab_sleeping(std::uint64_t tab_id) {
  if (is_shown_in_any_space(tab_id)) return false;
  TabMeta* record = tab_mut(tab_id);
  if (!record) return false;
  record->sleeping = true;
  record->loading = false;
  record->browser_id.reset();
  return true;
}

void BrowserStore::wake_tab(std::uint64_t tab_id) {
  if (TabMeta* record = tab_mut(tab_id)) {
    record->sleeping = false;
    // Without a fresh time the tab would still count as idle and could be listed for sleep again
    // at once.
    record->last_active_ms = now_unix_ms();
  }
}

// Only lists the tabs; marking them is a separate call to mark_tab_sleeping. Zero minutes turns
// the feature off, and a tab idle for exactly the limit counts: 30 minutes is 1,800,000 ms.
std::vector<std::uint64_t> BrowserStore::idle_sleepable_tabs(std::uint64_t now_ms, std::uint16_t minutes) const {
  std::vector<std::uint64_t> result;
  if (minutes == 0) return result;
  const std::uint64_t threshold = minutes * kMsPerMinute;
  for (const TabMeta& record : tabs) {
    if (record.pinned || record.sleeping || is_shown_in_any_space(record.id)) continue;
    if (idle_ms(now_ms, record.last_active_ms) >= threshold) result.push_back(record.id);
  }
  return result;
}

// Zero hours turns this off. Playing sound or having auto-reload set also protects a tab here,
// unlike in idle_sleepable_tabs, while a sleeping tab may be listed.
std::vector<ArchiveCandidate> BrowserStore::idle_archivable_tabs(std::uint64_t now_ms, std::uint32_t hours) const {
  std::vector<ArchiveCandidate> result;
  if (hours == 0) return result;
  const std::uint64_t threshold = hours * kMsPerHour;
  for (const Space& space : spaces) {
    if (space.tab_ids.size() < 2) continue;
    // At least one tab of each space always stays.
    std::size_t remaining = space.tab_ids.size();
    for (std::uint64_t id : space.tab_ids) {
      // `remaining` starts with all tabs of the space and falls only when one is listed. If three
      // tabs all qualify, the first two are listed and the third stays.
      if (remaining <= 1) break;
      const TabMeta* record = tab(id);
      if (!record || record->pinned || record->audible || record->auto_reload_secs) continue;
      if (space.active_tab_id == id || space.split_tab_id == id) continue;
      if (!persistence::is_trackable_url(record->url)) continue;
      if (idle_ms(now_ms, record->last_active_ms) < threshold) continue;
      result.push_back({id, space.id, space.name, record->url, record->title});
      --remaining;
    }
  }
  return result;
}

// Enabling with an interval of 0 is treated as switching off. The first reload is due one full
// interval from now, and a due time of 0 means nothing is scheduled.
bool BrowserStore::set_tab_auto_reload(std::uint64_t tab_id, bool enabled, std::uint32_t interval_secs,
                                       std::uint64_t now_ms) {
  TabMeta* record = tab_mut(tab_id);
  if (!record) return false;
  if (enabled && interval_secs != 0) {
    record->auto_reload_secs = interval_secs;
    record->next_auto_reload_ms = due_after(now_ms, interval_secs);
  } else {
    record->auto_reload_secs.reset();
    record->next_auto_reload_ms = 0;
  }
  return true;
}

// Each reported tab is rescheduled at once, so a second call at the same time does not report it
// again. A tab that is asleep or loading keeps its due time and is reported once it is ready.
std::vector<std::uint64_t> BrowserStore::collect_due_auto_reload_tabs(std::uint64_t now_ms) {
  std::vector<std::uint64_t> result;
  for (TabMeta& record : tabs) {
    if (!record.auto_reload_secs || *record.auto_reload_secs == 0) continue;
    if (record.sleeping || record.loading || !persistence::is_trackable_url(record.url)) continue;
    if (record.next_auto_reload_ms == 0 || record.next_auto_reload_ms > now_ms) continue;
    // Counted from now and not from the missed time, so a long pause leads to one reload. With a
    // 30 s interval, a tab due at 100,000 ms and collected at 250,000 is next due at 280,000.
    record.next_auto_reload_ms = due_after(now_ms, *record.auto_reload_secs);
    result.push_back(record.id);
  }
  return result;
}

// `current` need not be a step itself: 120 goes in to 125 and out to 110, while 110 goes in to 125
// and out to 100. At the ends, 300 and 50 stay as they are.
std::uint16_t step_zoom_percent(std::uint16_t current, std::int32_t direction) {
  if (direction == 0) return 100;
  if (direction > 0) {
    auto next = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), current);
    return next == kZoomSteps.end() ? kZoomSteps.back() : *next;
  }
  auto not_below = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), current);
  return not_below == kZoomSteps.begin() ? kZoomSteps.front() : *(not_below - 1);
}

// Each whole level multiplies the size by 1.2, so 120 gives about 1, 144 about 2 and 50 about
// -3.8.
double zoom_percent_to_cef_level(std::uint16_t percent) {
  const std::uint16_t held = std::clamp<std::uint16_t>(percent, 25, 500);
  if (held == 100) return 0.0;
  return std::log(held / 100.0) / kLnZoomFactor;
}

std::string format_interval_short(std::uint32_t seconds) {
  // Also catches 0, which the remainder tests below would turn into "0h". An interval of 5400 is
  // no whole hour and becomes "90m".
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
  if (seconds % 60 == 0) return std::to_string(seconds / 60) + "m";
  return std::to_string(seconds) + "s";
}

}  // namespace orbitnest::state
