#pragma once

// The back/forward indicator shown during a trackpad swipe. Main thread only.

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

class SwipeIndicatorView {
 public:
  explicit SwipeIndicatorView(const theme::Palette& palette);

  // Places the indicator at the left (back) or right (forward) edge of the viewport.
  void show(appkit::NSWindow& browser_window, const appkit::NSView& content_view, bool back,
            const theme::Palette& palette, theme::ThemeMode theme_mode, appkit::NSRect viewport,
            double progress);
  void hide(appkit::NSWindow& browser_window);

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
};

}  // namespace orbitnest::mac::overlays
