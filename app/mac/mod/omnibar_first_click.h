#pragma once

// A click on the omnibar's text of a window that is not editing it focuses the omnibar with the
// whole address selected, as the first click into an address bar does, instead of placing a
// caret. Main thread only.

namespace orbitnest::appkit {
struct NSEvent;
}

namespace orbitnest::mac {

// True when the event was such a click and is consumed: the window becomes the active window
// and its omnibar is focused.
bool focus_omnibar_on_first_click(const appkit::NSEvent& event);

}  // namespace orbitnest::mac
