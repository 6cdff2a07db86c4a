/*
 * Defines the layout and chrome toggles with empty bodies, so calling one changes nothing.
 */
#include "app/mac/mod/layout_toggles.h"

namespace orbitnest::mac {

void open_layout_menu() {}
void set_sidebar_position(std::uint8_t) {}
void toggle_sidebar() {}
void toggle_agent_drawer() {}
void toggle_theme() {}
void toggle_bookmarks_bar() {}
void open_downloads() {}

}  // namespace orbitnest::mac
