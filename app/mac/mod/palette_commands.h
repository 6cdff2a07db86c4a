#pragma once

// The command palette of the active window: opening it, ranking its rows as the user types,
// stepping the highlight, and carrying out the chosen row. Main thread only; each function
// takes the window itself and gives it back before it calls another.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orbitnest::mac {

// Closes a shown palette, else opens it empty with its text selected.
void toggle_command_palette();
// Opens the palette with `prefix` in its field and the first row highlighted; the whole text
// selected, or the caret after its end.
void open_command_palette_with_prefix(std::string_view prefix, bool select_all);
// "@tabs ": the palette lists the open tabs only.
void open_tab_search_palette();
// Ranks the rows for the field's text; the highlighted position stays while it still exists.
void refresh_command_palette();
// Moves the highlight down (delta >= 0) or up, wrapping at both ends; false with no rows.
bool step_command_palette(std::int64_t delta);
// Carries out the highlighted row, or the first when none is highlighted.
void accept_command_palette();
// Hides the palette, forgets the highlight and gives the keyboard back to the page.
void close_command_palette();
// A clicked row.
void select_command_palette_item(std::size_t index);

// Closes the palette, brings the window forward and runs row `index` of its rows (nothing more
// for an index past the end).
void execute_palette_item(std::size_t index);
// Runs built-in command `code` (0 to 48) on the active window.
void execute_browser_command(std::uint8_t code);

}  // namespace orbitnest::mac
