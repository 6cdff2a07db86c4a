#pragma once

// The hover status box: the address of the link under the pointer, at the bottom left of the
// page area, its host part emphasised and drawn as a warning for deceptive hosts. Main thread
// only.

#include <string_view>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

class HoverStatusBarView {
 public:
  // Never key, transparent to the mouse, without a shadow.
  appkit::Ref<window::ObFloatingWindow> window;
  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<appkit::NSTextField> host_label;
  appkit::Ref<appkit::NSTextField> path_label;

  explicit HoverStatusBarView(const theme::Palette& palette);
  // Shows the address split into host and path; detaches the box for addresses that are not
  // shown (blank, internal pages) and for a page area under 160 × 60.
  void show_url(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                std::string_view url, theme::ThemeMode mode, const theme::Palette& palette,
                appkit::NSRect viewport);
  void hide(appkit::NSWindow& browser_window);
};

}  // namespace orbitnest::mac::overlays
