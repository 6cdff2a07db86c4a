/*
 * Puts a short message on one window: the one with the given id or, when the id is 0 or finds
 * nothing, the target window. The text and its deadline go into the window's state first, so they
 * are kept even when there is no view to draw them.
 */
#include <limits>
#include <string>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/theme/theme.h"
#include "core/state/clock.h"
#include "platform/appkit/appkit.h"

namespace orbitnest::mac {

void show_status_toast(std::size_t window_id, std::string_view message) {
  BrowserUiHandle handle = window_id != 0 ? ui_for_id(window_id) : nullptr;
  if (!handle)
    handle = ui_rc();
  if (!handle)
    return;
  auto lease = handle->try_take();
  if (!lease)
    return;
  BrowserUi& ui = **lease;
  ui.status_toast = std::string(message);
  const std::uint64_t now = state::now_unix_ms();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Compared by subtraction so the sum cannot wrap: a clock within kStatusToastMs of the maximum
  // gives the maximum.
  ui.toast_deadline_ms = now > kMax - kStatusToastMs ? kMax : now + kStatusToastMs;
  if (ui.closing || !ui.toast || !ui.window || !ui.root_view)
    return;
  ui.toast->show(*ui.window, *ui.root_view, ui.status_toast, ui.config.theme_mode,
                 theme::Palette::for_mode(ui.config.theme_mode), ui.web_viewport_rect());
}

}  // namespace orbitnest::mac
