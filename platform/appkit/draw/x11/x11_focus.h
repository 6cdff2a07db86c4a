#pragma once

// Where the X keyboard focus is, asked of the server.

#include <functional>

#include <xcb/xcb.h>

namespace orbitnest::appkit::draw::x11 {

// Whether the focus is in a window that `is_it` picks or in a window inside one: the focus
// window, then its ancestors up to the screen's root.
bool focus_within(xcb_connection_t* conn, const std::function<bool(xcb_window_t)>& is_it);

}  // namespace orbitnest::appkit::draw::x11
