#pragma once

// The engine browser behind each tab and the peek: asking the engine for one, binding it to its
// tab when it arrives, and cleaning up when it is gone (which may finish a closing window). UI
// thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "core/config/enums.h"

namespace orbitnest::adblock {
class AdBlocker;
}
namespace orbitnest::appkit {
class NSView;
}
namespace orbitnest::cef {
class Browser;
class RequestContext;
}  // namespace orbitnest::cef

namespace orbitnest::mac {

// What a page view shows until its page paints, in the theme's effective mode (ARGB).
std::uint32_t page_background_color(config::ThemeMode theme_mode);

// Asks the engine for a browser of the tab showing `url` inside `parent_view` (at least 200 x
// 200), in `context` (none: the engine's global one). The caller has put the tab id into its
// window's pending browsers; the browser arrives through `on_tab_browser_created`.
void spawn_cef_browser_for_tab(std::uint64_t tab_id, const std::string& url,
                               config::ThemeMode theme_mode,
                               std::shared_ptr<adblock::AdBlocker> adblocker,
                               appkit::NSView* parent_view,
                               std::shared_ptr<cef::RequestContext> context, double width,
                               double height);

// The engine made the browser of a tab (or the peek): bind it, or close it when its owner is
// gone, closing or asleep.
void on_tab_browser_created(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser);
// The browser is closing: its view leaves the view tree.
void on_tab_do_close(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser);
// The browser is gone: forget it, and close its tab when the page closed itself.
void on_tab_before_close(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser);
// The page was asked to close and its user chose to stay: the tab keeps it, and a space being
// deleted with it stays; a popup window stays open and can be closed again.
void on_tab_close_refused(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser);

}  // namespace orbitnest::mac
