#pragma once

// The application's main menu: five submenus of items whose commands go to the menu target (the
// action target bound to no window), to the application itself, or down the responder chain
// (the standard editing items, which reach the focused text field).

#include <cstdint>
#include <string_view>

#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {
class NSMenu;
class NSMenuItem;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

// Makes an item (`initWithTitle:action:keyEquivalent:`), sets its modifier mask (even an empty
// one), its tag and, only when one is given, its target, and adds it to the menu.
appkit::Ref<appkit::NSMenuItem> add_menu_item(appkit::NSMenu& menu,
                                              std::string_view title,
                                              const appkit::Selector& action,
                                              std::string_view key_equivalent,
                                              std::uint64_t modifier_mask,
                                              const appkit::Ref<appkit::NSObject>& target,
                                              std::int64_t tag = 0);

// The whole main menu "MainMenu": the "orbitnest", "File", "Edit", "View" and "Navigate"
// submenus with their items and separators. `menu_target` receives the command items;
// `application` the about and quit items.
appkit::Ref<appkit::NSMenu> build_main_menu(const appkit::Ref<appkit::NSObject>& menu_target,
                                            const appkit::Ref<appkit::NSObject>& application);

}  // namespace orbitnest::mac
