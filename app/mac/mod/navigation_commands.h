#pragma once

// The page commands of the active window's active tab: back, forward, reload or stop, reload
// bypassing the cache, the zoom ladder (remembered per site), copying the address, the page
// source, the developer tools and a tab's auto-reload. A tab without a live page does nothing,
// except that zoom still changes the tab's own percent. UI thread only.

#include <cstdint>

namespace orbitnest::mac {

void go_back();
void go_forward();
// Stops a loading page, else reloads it. Both reloads act on the popup window when one is the
// key window (and then never on the tab behind it).
void reload_or_stop();
void reload_ignore_cache();
// direction > 0 zooms in, < 0 out, 0 back to the configured default. Unless the window is
// private or the page internal, the percent is remembered for the site in config.json and in
// every open window's settings.
void zoom_active_tab(std::int32_t direction);
// The same for the active tab of the browser window `window_id`, key or not.
void zoom_active_tab_of(std::uint64_t window_id, std::int32_t direction);
void copy_current_url();
void view_source_active_tab();
void open_devtools_active_tab();
// The sender tag of the "Auto-Reload" items: tab id in bits 16 to 47, seconds in bits 0 to 15
// (0 = off).
inline constexpr std::int64_t auto_reload_tag(std::uint64_t tab_id, std::uint16_t seconds) {
  return static_cast<std::int64_t>(((tab_id & 0xFFFFFFFFull) << 16) | seconds);
}
void set_tab_auto_reload_from_tag(std::int64_t tag);

// The zoom the tab's site has in the window's settings, applied to its live page; for a page
// that has just loaded.
void apply_site_zoom_to_tab(std::uint64_t tab_id);

}  // namespace orbitnest::mac
