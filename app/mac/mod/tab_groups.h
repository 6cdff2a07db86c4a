#pragma once

// Tab groups, moving a tab to another space or a new window, and archiving a tab. Group commands
// act on the target window (the active window, else the one with the smallest id); moves and
// archiving on the window that holds the tab. Each does nothing with no window open. Main thread
// only.

#include <cstdint>
#include <optional>

namespace orbitnest::mac {

// The colour of a group made from a tab, by how many groups its space has already.
std::uint32_t group_color_for_count(std::size_t groups_in_space);

// Asks for a name (the tab's host without "www.", or "Group") and makes a group of the tab.
void create_tab_group_for_tab(std::uint64_t tab_id);
// Puts the tab into the group of its space whose id ends in these 32 bits; 0 does nothing.
void assign_tab_to_group(std::uint64_t tab_id, std::uint32_t group_id_low_bits);
// Puts the tab into the group, or takes it out of its group when none is given.
void assign_tab_to_group_by_id(std::uint64_t tab_id, std::optional<std::uint64_t> group_id);
void remove_tab_from_group(std::uint64_t tab_id);
void rename_tab_group(std::uint64_t group_id);
void delete_tab_group(std::uint64_t group_id);
void toggle_tab_group(std::uint64_t group_id);
// Groups the active space's ungrouped, unpinned tabs by site and shows the sidebar's tab list.
void auto_group_tabs_by_domain();

// Moves the tab to the end of another space of its window. A tab that changes request context
// (into, out of or between isolated spaces) gets a new engine browser in the context of its new
// space, so it never keeps the cookies of the profile it came from.
void move_tab_to_space(std::uint64_t tab_id, std::uint64_t space_id);
// Opens the tab's address in a new window (private like its own) and closes the tab.
void move_tab_to_new_window(std::uint64_t tab_id);
// Moves a tab that is not shown, not pinned and has a web address to the archive and closes it.
void archive_tab_by_id(std::uint64_t tab_id);

}  // namespace orbitnest::mac
