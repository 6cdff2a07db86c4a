#pragma once

// Page commands on the active tab: zoom, the address, source and developer tools, auto-reload,
// printing, PDF export and screenshots. Main thread only.

#include <cstdint>

namespace orbitnest::mac {

void zoom_active_tab(int direction);
void copy_current_url();
void view_source_active_tab();
void open_devtools_active_tab();
void set_tab_auto_reload_from_menu(std::uint64_t tab_id, std::uint32_t interval_secs);
void print_active_tab();
void save_active_tab_as_pdf();
void capture_active_screenshot(bool full_page);

}  // namespace orbitnest::mac
