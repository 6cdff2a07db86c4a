#pragma once

// The browser's keyboard shortcuts, run by the application object before AppKit's own key
// equivalents see the key: a fixed table of keys with their exact modifier sets. Where the main
// menu names the same key, the table's command runs and the menu item does not. Main thread
// only.

namespace orbitnest::appkit {
struct NSEvent;
}

namespace orbitnest::mac {

// Runs the command of the table row the key press matches; true when the event is consumed
// (a matching row consumes an auto-repeated press even when its command does not repeat).
bool handle_shortcut_key(const appkit::NSEvent& event);

}  // namespace orbitnest::mac
