#pragma once

// The hover status box at the bottom left of the page: the address of the link under the
// pointer. Main thread only.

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

class HoverStatusBarView {
 public:
  explicit HoverStatusBarView(const theme::Palette& palette);

  // Places the box with the URL at the bottom left of the viewport; detaches it for an empty
  // URL.
  void show_url(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                std::string_view url, theme::ThemeMode theme_mode, const theme::Palette& palette,
                appkit::NSRect viewport);
  void hide(appkit::NSWindow& browser_window);

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSTextField> host_label;
  appkit::Ref<appkit::NSTextField> path_label;
};

}  // namespace orbitnest::mac::overlays
