/*
 * Applies a section choice to the window from ui_rc, first changing its stored state and then
 * repainting from it.
 */
#include "app/mac/sidebar/section_commands.h"

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/sidebar_view.h"

namespace orbitnest::mac {

namespace {

void show_section(BrowserUi& ui, std::uint8_t section) {
  // Read before the flag is set below, as only a sidebar that was closed needs the snapshot and
  // the new layout.
  const bool was_open = ui.store.sidebar_open;
  ui.sidebar_section = section < sidebar::kSectionCount ? section : 0;
  ui.store.sidebar_open = true;
  ui.library_filter.clear();
  if (ui.sidebar) ui.sidebar->filter_field->set_string_value("");
  if (!was_open) {
    ui.save_session_snapshot();
    ui.relayout();
  }
  ui.refresh_all();
}

}  // namespace

void select_sidebar_section(std::uint8_t section) {
  const BrowserUiHandle handle = ui_rc();
  if (!handle) return;
  // A window in the middle of another change skips the request.
  if (auto ui = handle->try_take()) show_section(**ui, section);
}

void toggle_or_open_sidebar_section(std::uint8_t section) {
  const BrowserUiHandle handle = ui_rc();
  if (!handle) return;
  auto ui = handle->try_take();
  if (!ui) return;
  // Judged before show_section changes the state; with a closed sidebar the section opens even if
  // it was the last one shown.
  const bool shown = (*ui)->store.sidebar_open && (*ui)->sidebar_section == section;
  show_section(**ui, shown ? 0 : section);
}

}  // namespace orbitnest::mac
