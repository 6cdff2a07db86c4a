#pragma once

// The command palette's commands. Main thread only.

#include <cstddef>
#include <string_view>

namespace orbitnest::mac {

void toggle_command_palette();
void select_command_palette_item(std::size_t index);
void accept_command_palette();
void open_tab_search_palette();
// Opens the palette with `prefix` in its field.
void open_command_palette_with_prefix(std::string_view prefix, bool select_all);

}  // namespace orbitnest::mac
