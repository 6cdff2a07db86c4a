#pragma once

// Tab arrangement: reordering, moving, pinning, duplicating, muting and closing several tabs. Main
// thread only.

#include <cstddef>
#include <cstdint>

namespace orbitnest::mac {

void reorder_tab_to(std::uint64_t tab_id, std::uint64_t drop_index);
void move_tab_relative(std::uint64_t tab_id, std::int64_t offset);
void toggle_pin_tab(std::uint64_t tab_id);
void toggle_pin_active_tab();
void duplicate_tab(std::uint64_t tab_id);
void toggle_mute_tab(std::uint64_t tab_id);
void toggle_mute_active_tab();
void close_other_tabs_for_id(std::uint64_t tab_id);
void close_tabs_below(std::uint64_t tab_id);
void close_other_tabs_of_active_tab();
void clean_duplicate_tabs_active_window();

}  // namespace orbitnest::mac
