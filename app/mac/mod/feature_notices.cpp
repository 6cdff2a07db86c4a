/*
 * Brings a feature's result to the settings message line of a window, falling back to the target
 * window when the one that asked is gone.
 */
#include "app/mac/mod/feature_notices.h"

#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"

namespace orbitnest::mac {

BrowserUiHandle window_or_target(WindowId window_id) {
  // Id 0 names no window, so it goes straight to the target window.
  if (window_id != 0) {
    if (BrowserUiHandle handle = ui_for_id(window_id))
      return handle;
  }
  return ui_rc();
}

bool settings_window_visible(const BrowserUi& ui) {
  return ui.settings_view && ui.settings_view->window && ui.settings_view->window->is_visible();
}

void report_in_settings(BrowserUi& ui, std::string message) {
  ui.settings_status = std::move(message);
  ui.refresh_all();
}

void report_in_target_settings(std::string message) {
  // take() throws if the window is already leased, so a caller that holds it must use
  // report_in_settings.
  if (BrowserUiHandle handle = ui_rc())
    report_in_settings(*handle->take(), std::move(message));
}

}  // namespace orbitnest::mac
