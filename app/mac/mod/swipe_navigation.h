#pragma once

// Two-finger horizontal swipes on a trackpad go back and forward: a marker at the page's edge
// follows the swipe, and releasing it far enough navigates the active tab. A gesture that starts
// as a vertical scroll stays a scroll until the fingers lift. Main thread only.

namespace orbitnest::appkit {
struct NSEvent;
}

namespace orbitnest::mac {

// Follows one scroll event of the application (scroll events without precise deltas, and every
// other event, are passed over). Never consumes the event: the page scrolls as well.
void track_swipe_gesture(const appkit::NSEvent& event);

// Hides the swipe marker of the window commands act on; a window being changed at that moment
// is left alone.
void hide_swipe_indicator_active();

}  // namespace orbitnest::mac
