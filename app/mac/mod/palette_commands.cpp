#include "app/mac/mod/palette_commands.h"

namespace orbitnest::mac {

void toggle_command_palette() {}
void select_command_palette_item(std::size_t) {}
void accept_command_palette() {}
void open_tab_search_palette() {}
void open_command_palette_with_prefix(std::string_view, bool) {}

}  // namespace orbitnest::mac
