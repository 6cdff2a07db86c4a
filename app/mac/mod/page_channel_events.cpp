/*
 * Copies a page's media report into its tab's record, then refreshes the window that holds the
 * tab.
 */
#include "app/mac/mod/page_channel_events.h"

#include "app/mac/mod/window_id.h"
#include "app/mac/mod/window_registry.h"

namespace orbitnest::mac {

void on_tab_media_state_change(std::uint64_t tab_id, bool audible, bool has_video) {
  if (tab_id >= kFirstPopupTabId)
    return;
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    return;
  auto ui = handle->take();
  state::TabMeta* tab = ui->store.tab_mut(tab_id);
  if (tab == nullptr)
    return;
  tab->audible = audible;
  tab->has_video = has_video;
  // Runs after both flags are stored, so one refresh covers them together.
  ui->refresh_all();
}

}  // namespace orbitnest::mac
