#pragma once

// The site information menu of the toolbar's site button: the connection kind, the shield for
// the site, the five site permissions (each item cycles its policy), login autofill, clearing
// the site's cookies and the settings. Also the window's shield switch. UI thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/app_config.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {
class NSMenu;
}

namespace orbitnest::mac {

class ObActionTarget;

// What the menu shows, read from the window while it is held.
struct SiteInfoModel {
  std::string url;
  bool site_allow_listed = false;
  bool shield_on = true;
  std::array<privacy::PermissionPolicy, 5> policies{};
};
SiteInfoModel site_info_model(std::string_view url, const config::AppConfig& config,
                              bool shield_on, bool site_allow_listed);
// "Secure Connection ({host})", "Not Secure HTTP ({host})" or "Internal Browser Page".
std::string site_info_header(std::string_view url);
appkit::Ref<appkit::NSMenu> build_site_info_menu(const SiteInfoModel& model,
                                                 const appkit::Ref<ObActionTarget>& target);
// Builds the menu for the active window's active tab and pops it up under the site button.
void open_site_info_menu();

// Ask, allow, block, ask again for the permission at that position (0 camera .. 4 clipboard) of
// the active page's site, in every window's settings. Anything past the last does nothing.
void cycle_current_site_permission(std::int64_t position);
// Deletes the cookies of the active page's host (as written, and without "www.") from the
// tab's own cookies: a private window's or an isolated space's, else the shared profile's.
void clear_current_site_cookies();
// Switches the shared shield and the switch of every window with it.
void toggle_adblock();

}  // namespace orbitnest::mac
