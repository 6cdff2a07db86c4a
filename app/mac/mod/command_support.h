#pragma once

// Small steps the space, group, split, peek and preset commands share: the resets that go with
// showing another tab, the address an engine browser loads for a tab, the request context of a
// space's browsers, and the engine-browser requests a command collects while it holds its
// window and makes after giving it back. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/mac/mod/browser_ui.h"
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

// Hides the omnibar suggestions, the link under the pointer and the find counts.
void reset_for_shown_tab(BrowserUi& ui);

// The new-tab page of the window's effective theme and search engine.
std::string newtab_page_for(const BrowserUi& ui);
// The address an engine browser loads for a tab's recorded address: the new-tab page for a
// new-tab address, else the address.
std::string engine_address_for(const BrowserUi& ui, std::string_view url);

// The context a new browser of a tab in that space gets: a private window's own, an isolated
// space's own (made on first use), else none (the engine's global context).
std::shared_ptr<cef::RequestContext> context_for_space_browsers(BrowserUi& ui,
                                                                std::uint64_t space_id);

// Forgets an isolated space's request context and removes its profile folder (cookies and
// cache), for a space that is about to be deleted or has stopped being isolated. Not for a
// private window, whose spaces never had one.
void discard_space_storage_of(BrowserUi& ui, std::uint64_t space_id);

// One engine browser to ask for once the window is given back.
struct BrowserRequest {
  std::uint64_t tab_id = 0;
  std::string url;
  config::ThemeMode theme_mode = config::ThemeMode::Dark;
  std::shared_ptr<adblock::AdBlocker> adblocker;
  appkit::NSView* parent_view = nullptr;
  std::shared_ptr<cef::RequestContext> context;
  double width = 0;
  double height = 0;
};

// Marks the tab's browser as asked for and fills in the request, in `web_container`.
BrowserRequest request_tab_browser(BrowserUi& ui, std::uint64_t tab_id, std::string url);
void spawn_requested_browser(const BrowserRequest& request);

// Gives the tabs new engine browsers in the request context their space now calls for: each
// live or requested browser is taken out (and added to `to_close`); a tab the window shows
// gets a new browser request (added to `to_spawn`), any other tab sleeps until it is shown.
void recreate_tab_browsers_in_space_context(BrowserUi& ui, const std::vector<std::uint64_t>& tab_ids,
                                            std::vector<std::shared_ptr<cef::Browser>>& to_close,
                                            std::vector<BrowserRequest>& to_spawn);

// Redraws every open window that is not being changed at this moment (lists that show what
// all windows share: presets, archived tabs).
void refresh_windows_not_in_use();

// Closes engine browsers that were taken out of a window; `force` skips the pages' own
// before-unload question.
void close_engine_browsers(const std::vector<std::shared_ptr<cef::Browser>>& browsers,
                           bool force);

}  // namespace orbitnest::mac
