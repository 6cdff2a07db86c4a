#pragma once

// Placing and hiding the floating panels of a browser window (find bar, peek, toast, hover
// status, swipe indicator, suggestions, palette). Main thread only.

#include "app/mac/theme/theme.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

// `rect` is in the browser window's flipped content-view coordinates: converted to the screen,
// the panel takes the theme's appearance and that frame, becomes a child window of the browser
// window when it has no parent yet, and is ordered front.
void place_panel(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                 const appkit::Ref<appkit::NSWindow>& panel, appkit::NSRect rect,
                 theme::ThemeMode theme_mode);
// Removes the panel from the browser window's child windows and orders it out.
void detach_panel(appkit::NSWindow& browser_window, appkit::NSWindow& panel);

}  // namespace orbitnest::mac::overlays
