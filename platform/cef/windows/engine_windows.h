#pragma once

// The engine's own windows shown in the page views. On a desktop (the toolkit has an X server)
// the engine runs with a display and shows the pages in windows of its own, as their tabs; each
// window is found among the desktop's windows, taken into the place of the view of the page it
// shows, and draws there at its own frame rate and takes its input directly. Without one, and for a page whose window was not found, the page
// view shows the engine's frames instead. Internal to platform/cef.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/foundation.h"

namespace orbitnest::cef::detail {

struct BrowserState;

// Set to "0", pages show as frames on a desktop too.
inline constexpr const char* kEngineWindowsVariable = "ORBITNEST_ENGINE_WINDOWS";

// Whether the engine is to run with windows of its own: the toolkit shows windows on an X server
// and the environment does not say otherwise. Decided when the engine starts.
bool engine_windows_wanted();
// Whether the running engine has them; any thread.
bool engine_windows_on();
void set_engine_windows_on(bool on);

// The engine's arguments for running with windows drawn at `scale` device pixels per point, no
// window of its own at start (pages come with windows of their own).
std::vector<std::string> engine_window_arguments(double scale);
// The scale the engine's windows were started at (it keeps it while it runs); any thread.
double page_window_scale();
// The screen's scale now, which the pages in the engine's windows are drawn at; any thread.
double page_window_screen_scale();
// The screen's scale changed to `scale` (UI thread): the page's window follows it.
void follow_screen_scale(const std::shared_ptr<BrowserState>& state, double scale);
// The engine's features its windows do without (comma-separated): the interface it would build
// around each page and never shows, and a renderer kept ready for a page yet to come.
std::string engine_window_disabled_features();
// The engine's features its windows run with (comma-separated): its network service within its
// browser process.
std::string engine_window_enabled_features();

// The window of the engine that shows one or more pages, one at a time, as the tabs of one of the
// engine's windows: each window costs the engine some megabytes, a tab far less. Pages the
// application asks for go into a window that holds pages of their context already; a page
// opened by a page may share its opener's window. A page wanted in sight while its window shows
// another page in sight is moved into a window of its own. UI thread only.
struct EngineWindow {
  uint64_t handle = 0;
  // The engine's own id of the window.
  int64_t engine_id = 0;
  // The page it shows now.
  std::weak_ptr<BrowserState> shown;
  // The engine may put new pages of ours into it as tabs: a window of web pages in tabs, not one
  // of the developer tools or a page's pop-up.
  bool takes_tabs = false;
  // Counts the covers put over it as it switched pages: only the last one's end takes it away.
  uint64_t covers = 0;
  // The page it shows is on the screen as the engine drew it once the browser switched to it, and
  // nothing since may have put another there (a tab the engine made in it shows by itself).
  bool shown_drawn = false;
  // The size of the page area each of its pages (by id) was last in sight at (UI thread).
  std::map<int, appkit::NSSize> sizes_seen;
};

// Whether a new page of the browser context `context` goes into a window of pages of the context
// the engine has already (as a tab the engine makes in the background); else the engine makes a
// window for it (UI thread).
bool page_goes_into_shared_window(const std::string& context);
// A page is on its way into a window the engine has, as a tab: until the hold goes, no window
// whose pages have all closed is let go, for the engine keeps it while it has a tab, and the new
// page may be that tab (UI thread; the hold may go on any thread).
std::shared_ptr<void> hold_windows_for_new_tab();

// The title a new page carries until its window is found.
std::string window_title_for(const BrowserState& state);
// Whether a page's title is the one `window_title_for` gave it.
bool is_window_title(const std::string& title);

// The address a page starts at whose window is known by it: the engine's window carries it in its
// title from the moment the engine makes it.
std::string start_address_for(const BrowserState& state);
// Whether `url` is the blank page a new page starts at.
bool is_start_address(const std::string& url);
// Looks for the window of a page known by its start address, before the engine is asked to make
// it (UI thread).
void find_window_by_start_address(const std::shared_ptr<BrowserState>& state);
// The engine is about to make a page's window in sight of the person (UI thread): the keys typed
// after the key that asked for it wait until it is out of sight.
void expect_page_window();
// Something of the engine's appears over a page, under the person's typing: until `until`, the
// keys typed straight into the page's window come to the browser's window instead, which decides
// what they were meant for (a time already past lets them go at once). Any thread.
void keep_keys_from_page_windows(std::chrono::steady_clock::time_point until);
// Runs `then` on the io thread once the search of `find_window_by_start_address` has ended, found
// or not (at once when there is none): until then the page keeps its start address, and with it
// the title its window is known by, however long a loaded machine takes to show the window.
void after_start_window_search(const std::shared_ptr<BrowserState>& state,
                               std::function<void()> then);
// Learns the engine's id of a window found by its start address, once the page is attached (the
// io thread).
void learn_engine_window_id(const std::shared_ptr<BrowserState>& state);

// Finds the window of a page the application asked for (it carries `window_title_for` as its
// title), then runs `then` on the io thread, found or not.
void find_page_window(const std::shared_ptr<BrowserState>& state, std::function<void()> then);
// Finds the window of a page another page opened: its opener's, when the engine opened it as a
// tab of that window, else a new one.
void find_popup_window(const std::shared_ptr<BrowserState>& state);
// The page's window, when it has one now (UI thread).
std::shared_ptr<EngineWindow> window_of(const BrowserState& state);
// A page whose window shows another page asks for it (UI thread, at once): shown there unless
// that other page is in sight too, when it moves into a window of its own.
void show_in_window(const std::shared_ptr<BrowserState>& state);
// As `show_in_window`, for a page whose view is in sight in its toolkit window now, with no
// question of its own open (UI thread).
void show_in_window_if_in_sight(const std::shared_ptr<BrowserState>& state);
// The page's load ended, the engine put it in front in its window, or the page took the keyboard
// (any thread): the first time the page is loaded, in its window and has the keyboard, the engine
// is told to put its own keyboard on the page as well.
void bring_focused_page_forward(const std::shared_ptr<BrowserState>& state);
// The keyboard goes to the page's window, or back to the toolkit (UI thread).
void focus_page_window(const BrowserState& state, bool focus);
// The page closed: its window is let go (UI thread).
void forget_page_window(BrowserState& state);

}  // namespace orbitnest::cef::detail
