/*
 * Gathers the waiting store file notices into one modal warning. Showing is posted to the main
 * loop, both by the listener and after an alert, and alert_up keeps a second alert from opening
 * over the first.
 */
#include "app/mac/mod/store_notices.h"

#include <string>
#include <vector>

#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/alert.h"

namespace orbitnest::mac {

namespace {

bool alert_up = false;

void show_when_the_loop_runs() {
  (void)post_ui_work([] { show_store_file_notices(); });
}

}  // namespace

void show_store_file_notices() {
  // Tested before the notices are taken, since taken ones would be lost if no alert followed.
  if (alert_up || !ui_rc())
    return;
  const std::vector<persistence::StoreFileNotice> notices = persistence::take_store_file_notices();
  if (notices.empty())
    return;
  std::string lines;
  for (const auto& notice : notices) {
    if (!lines.empty())
      lines += '\n';
    lines += persistence::store_file_notice_text(notice);
  }
  auto alert = appkit::NSAlert::create();
  alert->message_text = std::string(kStoreNoticeTitle);
  alert->informative_text = lines;
  alert->alert_style = appkit::NSAlertStyle::warning;
  alert->add_button_with_title("OK");
  alert_up = true;
  try {
    alert->run_modal();
  } catch (...) {
    // Left set after a throw, the flag would block every later alert.
    alert_up = false;
    throw;
  }
  alert_up = false;
  // Loads made while the alert was up have their turn now.
  show_when_the_loop_runs();
}

void watch_store_file_notices() {
  persistence::set_store_file_notice_listener(&show_when_the_loop_runs);
  show_when_the_loop_runs();
}

}  // namespace orbitnest::mac
