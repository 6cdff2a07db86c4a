#pragma once

// The frame around the pages: the tab layout (every window) and its menu, the sidebar, the
// bookmarks bar and the agent drawer (each window on its own), the theme, and the sidebar's
// inline bookmark editor. UI thread only; nothing happens with no window open.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config/app_config.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {
class NSMenu;
class NSView;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

class ObActionTarget;

// "Left Sidebar", "Top Tabs (Chrome)", "Right Sidebar"; empty past the last.
std::string_view sidebar_position_name(std::uint8_t position);
// Stores the layout in the settings of every window, shows or hides each window's sidebar to
// match and relays them. A position past the last does nothing.
void set_sidebar_position(std::uint8_t position);
// The "Layout" menu with the current layout checked.
appkit::Ref<appkit::NSMenu> build_layout_menu(config::SidebarPosition current,
                                              const appkit::Ref<ObActionTarget>& target);
// Pops the layout menu up under the anchor (none: the layout button the window shows now).
void open_layout_menu(appkit::NSView* anchor);

void toggle_sidebar();
void toggle_bookmarks_bar();
void toggle_agent_drawer();
// Dark becomes light, light or system becomes dark, in every window; new-tab pages reload in
// the new colours.
void toggle_theme();
// Opens the sidebar's bookmark editor: on that bookmark when `edit` and it exists, else for a
// new bookmark of the active page.
void start_bookmark_editor(bool edit, std::size_t index);

// Gives every open window the settings and lays it out again; with `reload_newtab_pages`, live
// new-tab pages load again in the new colours.
void apply_config_to_all_windows(const config::AppConfig& config, bool reload_newtab_pages);

}  // namespace orbitnest::mac
