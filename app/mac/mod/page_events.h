#pragma once

// What the engine reports about a tab's page, applied to the tab, the window's history and the
// chrome. Each finds the window that owns the tab and does nothing when there is none; a report
// from a browser that is no longer the tab's own (a late report of a replaced browser) changes
// nothing. A null browser counts as the tab's own. Titles, addresses and loads are applied only
// to the document they are about (the browser handle's navigation id): a report of a page the
// tab has left never lands on the page it shows now, and a new page's address comes with the
// address as a stand-in title until the page tells its own. UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbitnest::cef {
class Browser;
}
namespace orbitnest::appkit {
struct NSEvent;
}

namespace orbitnest::mac {

struct BrowserUi;

// What a tab shows as its title while its page at `address` has not told its own: the address
// itself ("New Tab" for the new-tab page).
std::string stand_in_title(std::string_view address);
// The user asked the tab for `address` and its record shows it from now on, before the page has
// loaded it: with the stand-in title, and without taking any further report of the page it
// leaves (its title, say) as one of the address asked for. The window is taken by the caller.
void show_asked_address(BrowserUi& ui, std::uint64_t tab_id, std::string_view address);

void on_tab_loading_change(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                           bool is_loading, bool can_go_back, bool can_go_forward);
void on_tab_title_change(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                         std::string_view title);
void on_tab_address_change(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                           std::string_view url);
void on_tab_status_message(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                           std::string_view text);
// The pointer moved in a browser window. Outside its page area (onto the chrome, or out of the
// window) the link address the page last reported is no longer under the pointer and goes;
// back in the page of the same address, it shows again until the page reports another.
void follow_pointer_for_hover(const appkit::NSEvent& event);
void on_tab_fullscreen_change(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                              bool fullscreen);
void on_tab_loading_progress(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                             std::uint8_t percent);
// `navigation` is the document the icon was asked for (Browser::get_navigation_id; 0 for any):
// an icon of a page the tab has left is dropped.
void on_tab_favicon_loaded(std::uint64_t tab_id,
                           std::uint64_t navigation,
                           std::vector<std::uint8_t> png);
// The tab's main frame failed to load `failed_url` and is about to show `error_page_url`: the tab
// keeps the failed address (the omnibar, the session and a reload use it).
void on_tab_load_failed(std::uint64_t tab_id, const std::shared_ptr<cef::Browser>& browser,
                        std::string_view failed_url, std::string_view error_page_url);

}  // namespace orbitnest::mac
