#pragma once

// The wheel turned over a page with the zoom modifier held (Command; Ctrl on other desktops)
// zooms that page one step of the zoom ladder a notch, as the zoom keys do, in whichever
// browser window it is over. Main thread only.

namespace orbitnest::appkit {
struct NSEvent;
}

namespace orbitnest::mac {

// True when the event was such a turn and is consumed.
bool zoom_page_on_modified_wheel(const appkit::NSEvent& event);

}  // namespace orbitnest::mac
