/*
 * Page commands whose bodies are empty: a call returns at once and leaves the tab as it was.
 */
#include "app/mac/mod/page_commands.h"

namespace orbitnest::mac {

void zoom_active_tab(int) {}
void copy_current_url() {}
void view_source_active_tab() {}
void open_devtools_active_tab() {}
void set_tab_auto_reload_from_menu(std::uint64_t, std::uint32_t) {}
void print_active_tab() {}
void save_active_tab_as_pdf() {}
void capture_active_screenshot(bool) {}

}  // namespace orbitnest::mac
