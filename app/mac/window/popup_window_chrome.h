#pragma once

// The chrome of a native popup window (a page opened by a script in a window of its own): a
// 34-pt header with a security symbol and the address in a monospaced font, and the container
// that holds the engine's view. Main thread only.

#include <string_view>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::window {

struct PopupWindowChrome {
  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<ObFlippedView> root;
  appkit::Ref<ObFlippedView> header;
  appkit::Ref<appkit::NSView> divider;
  appkit::Ref<appkit::NSImageView> icon;
  appkit::Ref<appkit::NSTextField> url_label;
  appkit::Ref<appkit::NSView> web_container;

  // Titled, closable, miniaturizable, resizable; minimum 360 × 380; title "orbitnest"; kept when
  // closed. A content smaller than 320 × 134 is built at that size.
  static PopupWindowChrome create(appkit::NSRect content_rect, theme::ThemeMode mode,
                                  std::string_view url);
  // Re-frames the views for the window's current size (at least 100 × 74).
  void relayout();
  // Shows the trimmed address ("Loading..." for none or "about:blank") with a lock for https, a
  // warning for http and a globe otherwise, in the colours of the theme.
  void update_url(std::string_view url, theme::ThemeMode mode);
};

}  // namespace orbitnest::mac::window
