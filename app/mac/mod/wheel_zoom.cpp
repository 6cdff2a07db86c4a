#include "app/mac/mod/wheel_zoom.h"

#include <cstdint>
#include <optional>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/navigation_commands.h"
#include "app/mac/mod/window_registry.h"
#include "platform/appkit/event.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::mac {

namespace {

// The browser window whose page the event is over.
std::optional<WindowId> window_with_page_under(const appkit::NSEvent& event) {
  BrowserUiHandle handle = ui_for_ns_window(event.window);
  if (!handle)
    return std::nullopt;
  auto lease = handle->take();
  const BrowserUi& ui = *lease;
  if (!ui.page_is_under(event.location_in_window))
    return std::nullopt;
  return ui.window_id;
}

}  // namespace

bool zoom_page_on_modified_wheel(const appkit::NSEvent& event) {
  constexpr uint64_t kOtherModifiers = appkit::NSEventModifierFlagControl |
                                       appkit::NSEventModifierFlagOption;
  if (event.type != appkit::NSEventType::scroll_wheel || event.window == nullptr ||
      (event.modifier_flags & appkit::NSEventModifierFlagCommand) == 0 ||
      (event.modifier_flags & kOtherModifiers) != 0 || !appkit::is_main_thread())
    return false;
  // A sideways turn or a trackpad's stream of small deltas is no notch of the wheel.
  if (event.has_precise_scrolling_deltas || event.scrolling_delta_y == 0)
    return false;
  const std::optional<WindowId> window = window_with_page_under(event);
  if (!window)
    return false;
  zoom_active_tab_of(*window, event.scrolling_delta_y > 0 ? 1 : -1);
  return true;
}

}  // namespace orbitnest::mac
