#pragma once

// The status toast: a short message at the bottom right of the page area, shown for a couple of
// seconds after a command reports its outcome. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

class StatusToastView {
 public:
  // Never key and transparent to the mouse.
  appkit::Ref<window::ObFloatingWindow> window;
  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<appkit::NSTextField> label;

  explicit StatusToastView(const theme::Palette& palette);
  // Shows the trimmed text sized to its length; detaches the toast when there is no text, the
  // text is blank, or the page area is under 180 × 60.
  void show(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
            const std::optional<std::string>& text, theme::ThemeMode mode,
            const theme::Palette& palette, appkit::NSRect viewport);
  void hide(appkit::NSWindow& browser_window);
};

}  // namespace orbitnest::mac::overlays

namespace orbitnest::mac {

// How long a toast stays at least; the maintenance tick takes it away at its first run after.
inline constexpr std::uint64_t kStatusToastMs = 2200;
// Stores the message with its deadline in the window (0 or a closed window: the target window)
// and shows it; dropped when no window is open.
void show_status_toast(std::size_t window_id, std::string_view message);

}  // namespace orbitnest::mac
