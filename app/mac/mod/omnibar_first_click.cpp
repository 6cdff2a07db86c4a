/*
 * Turns the first click on an idle omnibar into a full focus. Cheap checks of event type, window
 * and thread come before the lease, then the window's state decides whether the click counts.
 */
#include "app/mac/mod/omnibar_first_click.h"

#include <optional>

#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "platform/appkit/event.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac {

namespace {

// The browser window shown in that window whose omnibar the click lands on.
std::optional<WindowId> window_clicked_on_its_omnibar(const appkit::NSEvent& event) {
  BrowserUiHandle handle = ui_for_ns_window(event.window);
  if (!handle)
    return std::nullopt;
  auto lease = handle->take();
  const BrowserUi& ui = *lease;
  // With the palette visible, a peek open or a page in full screen, the click is left to normal
  // handling.
  if (ui.command_palette && ui.command_palette->window && ui.command_palette->window->is_visible())
    return std::nullopt;
  if (ui.peek_open || ui.page_fullscreen || !ui.toolbar || !ui.toolbar->omnibar_field)
    return std::nullopt;
  // An omnibar already being edited keeps ordinary clicks, so the caret can be placed.
  if (ui.toolbar->omnibar_field->current_editor() != nullptr)
    return std::nullopt;
  if (!ui.toolbar->hit_test_omnibar_text_area(event.location_in_window))
    return std::nullopt;
  return ui.window_id;
}

}  // namespace

bool focus_omnibar_on_first_click(const appkit::NSEvent& event) {
  if (event.type != appkit::NSEventType::left_mouse_down || event.window == nullptr ||
      !appkit::is_main_thread())
    return false;
  const std::optional<WindowId> clicked = window_clicked_on_its_omnibar(event);
  if (!clicked)
    return false;
  // Must be set before focus_omnibar, which works on the active window.
  ACTIVE_WINDOW_ID = *clicked;
  focus_omnibar();
  return true;
}

}  // namespace orbitnest::mac
