#pragma once

// How a floating panel (find bar, peek, toast, hover status, swipe indicator, suggestions) is put
// over its browser window and taken away again. Main thread only.

#include "app/mac/theme/theme.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

// Puts the panel over `rect`, given in the browser window's (flipped) content-view coordinates:
// the panel takes the appearance of the theme mode and that place on the screen, becomes a child
// window of the browser window when it is nobody's child yet, and comes to the front.
void place_panel(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                 const appkit::Ref<appkit::NSWindow>& panel, appkit::NSRect rect,
                 theme::ThemeMode mode);
// Takes the panel off the browser window and orders it out.
void detach_panel(appkit::NSWindow& browser_window, appkit::NSWindow& panel);

}  // namespace orbitnest::mac::overlays
