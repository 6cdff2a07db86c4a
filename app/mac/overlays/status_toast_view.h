#pragma once

// The status toast: a short message at the bottom of the page for at least 2.2 s, and
// `show_status_toast`, through which commands and tasks report a transient message. Main thread
// only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

class StatusToastView {
 public:
  explicit StatusToastView(const theme::Palette& palette);

  // Places the toast with the text at the bottom centre of the viewport; detaches it without a
  // text.
  void show(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
            const std::optional<std::string>& text, theme::ThemeMode theme_mode,
            const theme::Palette& palette, appkit::NSRect viewport);
  void hide(appkit::NSWindow& browser_window);

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSTextField> label;
};

}  // namespace orbitnest::mac::overlays

namespace orbitnest::mac {
// How long a toast stays at least.
inline constexpr std::uint64_t kStatusToastMs = 2200;
// Stores the message with its deadline in the window (0: the target window) and shows it.
void show_status_toast(std::size_t window_id, std::string_view message);
}  // namespace orbitnest::mac
