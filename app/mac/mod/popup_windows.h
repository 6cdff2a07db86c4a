#pragma once

// Pages opening new pages (window.open, links and forms with a target): a small native popup
// window of its own, or a new tab in the opener's window and space. The engine makes the new
// browser inside the view prepared here. Also the registry of popup windows. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_id.h"

namespace orbitnest::appkit {
class NSView;
}
namespace orbitnest::cef {
class Browser;
}
namespace orbitnest::mac::window {
struct PopupWindowChrome;
}

namespace orbitnest::mac {

// Where the engine makes a popup's browser.
struct PopupHost {
  int width = 0;
  int height = 0;
  std::uint64_t target_tab_id = 0;
  appkit::NSView* parent_view = nullptr;
  std::uint32_t background_color = 0;  // ARGB, full alpha
};

// A page holds at most this many popups (windows open plus popups not yet made); more are
// refused, so a page opening windows in a loop cannot bury the screen.
inline constexpr std::size_t kMaxPopupsPerOpener = 5;

// Whether the opener already holds its share of popups; says so on the diagnostic line.
bool popup_limit_reached(std::uint64_t opener_tab_id);

// Opens the address in a new tab of the window and space that hold the opener (a tab or a popup
// window), so a private window's links never reach another window; in the active window only
// when the opener's is gone.
void open_url_in_opener_window(std::uint64_t opener_tab_id, std::string_view url, bool foreground);

// Width and height of a native popup window, its 34-point header included.
std::pair<double, double> native_popup_size(bool width_given,
                                            int width,
                                            bool height_given,
                                            int height);

std::optional<PopupHost> prepare_native_popup_window(std::uint64_t opener_tab_id,
                                                     std::int32_t popup_id,
                                                     std::string_view url,
                                                     bool width_given,
                                                     int width,
                                                     bool height_given,
                                                     int height);
std::optional<PopupHost> prepare_popup_tab(std::uint64_t opener_tab_id,
                                           std::int32_t popup_id,
                                           std::string_view url,
                                           bool foreground);

// The window holding the opener (a tab, or a popup window's first opener) and the opener's
// space; the active window (else the one of smallest id) when the opener's is gone; none with no
// window open.
std::optional<std::pair<BrowserUiHandle, std::optional<std::uint64_t>>> resolve_opener_ui_and_space(
    std::uint64_t opener_tab_id);

void close_popup_window(std::uint64_t popup_tab_id, bool force);
// The popup window's page, asked to close, chose to stay: the window stays open and can be
// closed again.
void on_popup_close_refused(std::uint64_t popup_tab_id);
void on_popup_aborted(std::uint64_t opener_tab_id, std::int32_t popup_id);
// The popup window that is the application's key window.
std::optional<std::uint64_t> active_key_popup_tab_id();
// The popups opened from that window, or all popups.
std::vector<std::uint64_t> close_popups_for_opener(std::optional<WindowId> window_id);
bool popup_windows_empty();
std::size_t popup_window_count();

// The engine made, or closed, a popup window's browser; its page's address and title.
void on_popup_browser_created(std::uint64_t popup_tab_id,
                              const std::shared_ptr<cef::Browser>& browser);
void on_popup_browser_closed(std::uint64_t popup_tab_id);
void on_popup_address_change(std::uint64_t popup_tab_id, std::string_view url);
void on_popup_title_change(std::uint64_t popup_tab_id, std::string_view title);
// A new theme setting reaches every popup window: its appearance, header, divider, page
// background and address line.
void restyle_popup_windows(config::ThemeMode mode);
// The browser of a popup window, if it has one.
std::shared_ptr<cef::Browser> popup_browser(std::uint64_t popup_tab_id);
// The window and views of a popup window; null for an id that names none.
const window::PopupWindowChrome* popup_window_chrome(std::uint64_t popup_tab_id);

// Forgets every popup window (tests).
void reset_popup_windows_for_testing();

}  // namespace orbitnest::mac
