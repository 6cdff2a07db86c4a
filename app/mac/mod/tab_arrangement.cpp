/*
 * Defines the tab arrangement calls with empty bodies: each takes its arguments and returns at
 * once, leaving windows, tabs and the saved session as they were.
 */
#include "app/mac/mod/tab_arrangement.h"

namespace orbitnest::mac {

void reorder_tab_to(std::uint64_t, std::uint64_t) {}
void move_tab_relative(std::uint64_t, std::int64_t) {}
void toggle_pin_tab(std::uint64_t) {}
void toggle_pin_active_tab() {}
void duplicate_tab(std::uint64_t) {}
void toggle_mute_tab(std::uint64_t) {}
void toggle_mute_active_tab() {}
void close_other_tabs_for_id(std::uint64_t) {}
void close_tabs_below(std::uint64_t) {}
void close_other_tabs_of_active_tab() {}
void clean_duplicate_tabs_active_window() {}

}  // namespace orbitnest::mac
