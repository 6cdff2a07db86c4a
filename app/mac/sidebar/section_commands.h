#pragma once

// Choosing what the sidebar shows: the tabs (0), bookmarks (1), history (2), downloads (3),
// reading list (4) or archived tabs (5) section. Main thread only.

#include <cstdint>

namespace orbitnest::mac {

// In the active window (else the open window with the smallest id): shows the section, opens
// the sidebar and empties the library filter. Opening a closed sidebar saves the session and
// lays the window out again. Any number past the last section means the tabs section; nothing
// happens with no window open.
void select_sidebar_section(std::uint8_t section);
// The same, except that asking for the section an open sidebar already shows goes back to the
// tabs section. It never closes the sidebar.
void toggle_or_open_sidebar_section(std::uint8_t section);

}  // namespace orbitnest::mac
