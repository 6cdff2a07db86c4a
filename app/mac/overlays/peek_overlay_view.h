#pragma once

// The link peek: a key-capable panel over the page showing a link's page in a browser of its
// own, with open-in-tab, open-in-split and close. Main thread only.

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

namespace orbitnest::mac {
class ObActionTarget;
}

namespace orbitnest::mac::overlays {

class PeekOverlayView {
 public:
  // Not shown.
  PeekOverlayView(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette);

  // Sizes, lays out and places the panel over the viewport, or detaches it when not open.
  void attach_and_position(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                           bool open, std::string_view url, theme::ThemeMode theme_mode,
                           const theme::Palette& palette, appkit::NSRect viewport);

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSTextField> title_label;
  // Hosts the peek browser's view.
  appkit::Ref<appkit::NSView> page_area;
};

}  // namespace orbitnest::mac::overlays
