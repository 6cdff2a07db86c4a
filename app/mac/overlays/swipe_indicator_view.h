#pragma once

// The round back/forward marker shown at the page's edge while a trackpad swipe navigates.
// Main thread only.

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

class SwipeIndicatorView {
 public:
  appkit::Ref<window::ObFloatingWindow> window;
  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<appkit::NSImageView> icon;

  explicit SwipeIndicatorView(const theme::Palette& palette);
  // Progress 0..1 (clamped) moves the marker 16 pt in from the edge and brightens it; at 1 it
  // turns to the accent colour.
  void show(appkit::NSWindow& browser_window, const appkit::NSView& content_view, bool back,
            const theme::Palette& palette, theme::ThemeMode mode, appkit::NSRect viewport,
            double progress);
  void hide(appkit::NSWindow& browser_window);
};

}  // namespace orbitnest::mac::overlays
