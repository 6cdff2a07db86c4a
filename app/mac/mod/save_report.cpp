#include "app/mac/mod/save_report.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/mac/mod/diagnostics.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/overlays/status_toast_view.h"
#include "core/persistence/save_failures.h"

namespace orbitnest::mac {

namespace {

std::mutex failures_mutex;
persistence::SaveFailures failures;

}  // namespace

void report_save(std::string_view store, const Result<void>& result) {
  std::optional<std::string> notice;
  {
    std::lock_guard lock(failures_mutex);
    notice = persistence::notice_for_save(failures, store, result);
  }
  if (!notice)
    return;
  debug_line(*notice);
  (void)post_ui_work([notice = std::move(*notice)] { show_status_toast(0, notice); });
}

void forget_save_failures_for_testing() {
  std::lock_guard lock(failures_mutex);
  failures = {};
}

}  // namespace orbitnest::mac
