#include "app/mac/mod/save_report.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/diagnostics.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/status_toast_view.h"
#include "core/persistence/save_failures.h"

namespace orbitnest::mac {

namespace {

std::mutex failures_mutex;
persistence::SaveFailures failures;
// Told but not shown yet.
std::vector<persistence::SaveFailureNotice> unshown;
// The failures of the toast shown last: while it is up, the next ones join it, so that no
// store's notice hides another's. Main thread only.
std::vector<persistence::SaveFailureNotice> on_screen;
std::string on_screen_text;

bool toast_still_shows(const std::string& text) {
  BrowserUiHandle handle = ui_rc();
  if (!handle || text.empty())
    return false;
  auto lease = handle->try_take();
  return lease && (*lease)->status_toast == text;
}

void show_unshown() {
  std::vector<persistence::SaveFailureNotice> notices;
  {
    std::lock_guard lock(failures_mutex);
    notices = std::exchange(unshown, {});
  }
  if (notices.empty())
    return;
  if (toast_still_shows(on_screen_text))
    notices.insert(notices.begin(), on_screen.begin(), on_screen.end());
  on_screen = notices;
  on_screen_text = persistence::save_notices_text(notices);
  show_status_toast(0, on_screen_text);
}

}  // namespace

void report_save(std::string_view store, const Result<void>& result) {
  bool first_unshown = false;
  {
    std::lock_guard lock(failures_mutex);
    auto notice = persistence::notice_for_save(failures, store, result);
    if (!notice)
      return;
    debug_line(persistence::save_notices_text({*notice}));
    first_unshown = unshown.empty();
    unshown.push_back(std::move(*notice));
  }
  // Without a loop to show them, they would only hold back the next ones.
  if (first_unshown && !post_ui_work(show_unshown)) {
    std::lock_guard lock(failures_mutex);
    unshown.clear();
  }
}

void forget_save_failures_for_testing() {
  std::lock_guard lock(failures_mutex);
  failures = {};
  unshown.clear();
  on_screen.clear();
  on_screen_text.clear();
}

}  // namespace orbitnest::mac
