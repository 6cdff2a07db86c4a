#pragma once

// The shield switches and the site information menu. Main thread only.

#include <cstdint>

namespace orbitnest::appkit {
class NSObject;
class NSView;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

void toggle_adblock();
void toggle_site_adblock();
void open_site_info_menu(appkit::NSView* anchor);
void clear_current_site_cookies();
void cycle_current_site_permission(std::int64_t permission);

}  // namespace orbitnest::mac
