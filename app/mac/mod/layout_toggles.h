#pragma once

// Layout and chrome toggles: the tab layout, sidebar, agent drawer, theme, bookmarks bar and the
// downloads folder. Main thread only.

#include <cstdint>

namespace orbitnest::mac {

void open_layout_menu();
void set_sidebar_position(std::uint8_t position);
void toggle_sidebar();
void toggle_agent_drawer();
void toggle_theme();
void toggle_bookmarks_bar();
void open_downloads();

}  // namespace orbitnest::mac
