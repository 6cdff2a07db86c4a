/*
 * Runs the vault's login filling and the reading list's saving on the active tab: each command
 * reads the tab id from the target window, gives the window back, then passes the id on, or does
 * nothing without one.
 */
#include "app/mac/mod/page_extras.h"

#include <cstdint>
#include <optional>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/reading_list_clips.h"
#include "app/mac/mod/vault_actions.h"
#include "app/mac/mod/window_registry.h"

namespace orbitnest::mac {

namespace {

std::optional<std::uint64_t> active_tab_of_target() {
  if (BrowserUiHandle handle = ui_rc())
    return handle->take()->store.active_tab_id();
  return std::nullopt;
}

}  // namespace

void autofill_login_active_tab() {
  if (const auto tab_id = active_tab_of_target())
    autofill_login_for_tab(*tab_id);
}


void save_active_tab_to_reading_list() {
  if (const auto tab_id = active_tab_of_target())
    save_tab_to_reading_list(*tab_id);
}

}  // namespace orbitnest::mac
