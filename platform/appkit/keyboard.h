#pragma once

// The keyboard of this desktop, as the labels of shortcuts name its keys.

namespace orbitnest::appkit {

// Whether the keyboard has Command and Option keys (a Mac's). Elsewhere Command is typed with
// Ctrl, Option with Alt and Control with Super (see the X11 input's modifier mapping).
#if defined(__APPLE__)
inline constexpr bool kKeyboardHasCommandKey = true;
#else
inline constexpr bool kKeyboardHasCommandKey = false;
#endif

}  // namespace orbitnest::appkit
