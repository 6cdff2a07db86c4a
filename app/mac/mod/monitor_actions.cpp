// The page monitor list of the settings window. The row actions take the row index from the
// sender's tag (a missing sender means the first row).

#include "app/mac/mod/action_tags.h"
#include "app/mac/mod/feature_notices.h"
#include "app/mac/mod/monitor_jobs.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"

namespace orbitnest::mac {

void check_all_monitors_action(appkit::NSObject*) {
  check_all_page_monitors(true);
}

void monitor_active_page_action(appkit::NSObject*) {
  add_active_page_to_monitor();
}

void check_monitor_by_id_action(appkit::NSObject* sender) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  if (!index)
    return;
  auto monitor = check_page_monitor_at(*index);
  if (!monitor)
    return;
  BrowserUiHandle target = ui_rc();
  const WindowId window_id = target ? target->take()->window_id : 0;
  spawn_monitor_check(window_id, std::move(monitor->first), std::move(monitor->second), true);
}

void open_monitor_by_id_action(appkit::NSObject* sender) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  if (!index)
    return;
  const std::optional<std::string> url = open_page_monitor_at(*index);
  refresh_all_open_windows();
  if (url)
    open_url_in_new_tab(*url, false);
}

void delete_monitor_by_id_action(appkit::NSObject* sender) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  if (!index)
    return;
  delete_page_monitor_at(*index);
  report_in_target_settings("Removed page monitor.");
}

}  // namespace orbitnest::mac
