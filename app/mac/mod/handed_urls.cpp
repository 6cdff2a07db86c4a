#include "app/mac/mod/handed_urls.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/command_support.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"

namespace orbitnest::mac {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFrontLoadSpacing = std::chrono::milliseconds(1000);
constexpr auto kOverdue = std::chrono::seconds(30);

struct FrontLoads {
  // When the tab in front last started its page; a start after a pause is at once.
  std::optional<Clock::time_point> last;
  // When the start put on the loop is due, while one is.
  std::optional<Clock::time_point> scheduled;
};

FrontLoads& front_loads() {
  static FrontLoads loads;
  return loads;
}

void load_front_tab() {
  front_loads().last = Clock::now();
  std::optional<std::uint64_t> front;
  if (BrowserUiHandle handle = ui_rc()) {
    if (auto lease = handle->try_take())
      front = (*lease)->store.active_tab_id();
  }
  if (front)
    ensure_tab_browser_spawned(*front);
}

class LoadFrontTab final : public UiTask {
 protected:
  void run() override {
    front_loads().scheduled.reset();
    load_front_tab();
  }
};

void load_front_tab_soon() {
  FrontLoads& loads = front_loads();
  const auto now = Clock::now();
  // One start on the loop is enough; one long overdue was dropped with its loop.
  if (loads.scheduled && now < *loads.scheduled + kOverdue)
    return;
  loads.scheduled.reset();
  if (!loads.last || now >= *loads.last + kFrontLoadSpacing) {
    load_front_tab();
    return;
  }
  const auto due = *loads.last + kFrontLoadSpacing;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
  if (post_ui_task_delayed(std::make_shared<LoadFrontTab>(), wait.count()))
    loads.scheduled = due;
  else
    load_front_tab();
}

}  // namespace

void open_handed_urls(const std::vector<std::string>& urls) {
  if (urls.empty())
    return;
  BrowserUiHandle handle = ui_rc();
  std::optional<BrowserUiCell::Lease> lease =
      handle ? handle->try_take() : std::optional<BrowserUiCell::Lease>();
  if (!lease || (*lease)->closing) {
    // No window to take them now: the next one made opens them.
    PENDING_OPEN_URLS.insert(PENDING_OPEN_URLS.end(), urls.begin(), urls.end());
    return;
  }
  BrowserUi& ui = **lease;
  for (const std::string& url : urls) {
    const std::uint64_t tab_id = ui.store.create_tab(std::nullopt, url, true);
    if (state::TabMeta* tab = ui.store.tab_mut(tab_id)) {
      tab->loading = false;
      tab->load_progress = 0;
    }
  }
  sync_space_privacy_for_store(ui.store.spaces);
  reset_for_shown_tab(ui);
  ui.save_session_snapshot();
  ui.sync_browser_views();
  ui.refresh_all();
  lease.reset();
  load_front_tab_soon();
}

void reset_handed_urls_for_testing() {
  front_loads() = {};
}

}  // namespace orbitnest::mac
