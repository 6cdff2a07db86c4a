#pragma once

// The link peek panel: a large panel centred over the page area with the peeked address, "Open
// in Tab", "Open in Split" and close buttons, and the area that hosts the peek's engine view.
// Main thread only.

#include <string_view>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "app/mac/window/hover_button.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

class PeekOverlayView {
 public:
  appkit::Ref<window::ObFloatingWindow> window;
  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<appkit::NSView> divider;
  appkit::Ref<appkit::NSTextField> title_label;
  appkit::Ref<window::ObHoverButton> open_tab_button;
  appkit::Ref<window::ObHoverButton> open_split_button;
  appkit::Ref<window::ObHoverButton> close_button;
  // Holds the peek browser's view.
  appkit::Ref<appkit::NSView> page_area;

  PeekOverlayView(const appkit::Ref<appkit::NSObject>& target,
                                const theme::Palette& palette);
  // Sizes the panel for the page area (viewport in content-view coordinates) and centres it over
  // it; detaches it when the peek is not open.
  void attach_and_position(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                           bool open, std::string_view url, theme::ThemeMode mode,
                           const theme::Palette& palette, appkit::NSRect viewport);
};

}  // namespace orbitnest::mac::overlays
