#include "app/mac/mod/site_info_commands.h"

namespace orbitnest::mac {

void toggle_adblock() {}
void toggle_site_adblock() {}
void open_site_info_menu(appkit::NSView*) {}
void clear_current_site_cookies() {}
void cycle_current_site_permission(std::int64_t) {}

}  // namespace orbitnest::mac
