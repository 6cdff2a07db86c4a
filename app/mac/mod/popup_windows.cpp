/*
 * Prepares the place where the engine will make a popup's browser, and follows popup windows until
 * they are gone. The two prepare functions build a native window or a tab, note it in
 * PENDING_POPUPS under opener and popup id, and hand back its view. For a window,
 * on_popup_browser_created then attaches the browser, while on_popup_aborted undoes either
 * preparation. Closing a window with a browser takes two steps: close_popup_window asks the
 * browser, and on_popup_browser_closed removes the window. They share one map keyed by popup tab
 * id.
 */
#include "app/mac/mod/popup_windows.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "app/mac/mod/diagnostics.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/theme/theme.h"
#include "app/mac/window/popup_window_chrome.h"
#include "core/newtab/newtab.h"
#include "platform/appkit/application.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

constexpr double kHeaderHeight = 34;
// Lower bound for both sides of a new browser, so a collapsed or missing container still yields a
// usable size.
constexpr double kMinHostSide = 200;

class ObPopupWindowDelegate : public NSObject, public NSWindowDelegate {
 public:
  static const runtime::ClassInfo& objc_class_info() {
    static const runtime::ClassInfo& cls =
        runtime::ensure_class({"orbitnest::mac::ObPopupWindowDelegate0.1.0",
                               "NSObject",
                               {"NSObject", "NSWindowDelegate"},
                               {"windowDidResize:", "windowShouldClose:"},
                               sizeof(std::uint64_t)});
    return cls;
  }
  explicit ObPopupWindowDelegate(std::uint64_t id) : popup_tab_id(id) {
    set_objc_class(objc_class_info());
  }
  void window_did_resize(const NSNotification&) override;
  // The user closing the window asks its page first; the window goes with the browser.
  bool window_should_close(NSWindow&) override {
    // Not forced, so the page may refuse; on_popup_close_refused then makes the window closable
    // again.
    close_popup_window(popup_tab_id, false);
    return false;
  }
  std::uint64_t popup_tab_id;
};

// One popup window, held in the map from its preparation until its browser has closed or the popup
// is aborted.
struct PopupWindowEntry {
  window::PopupWindowChrome chrome;
  Ref<ObPopupWindowDelegate> delegate;
  // Null from preparation until on_popup_browser_created; close_popup_window uses this to choose
  // between asking the browser and dropping the window at once.
  std::shared_ptr<cef::Browser> browser;
  std::string url;
  // Taken from the resolved opener, so a chain of popups keeps the space of the tab that began it.
  std::optional<std::uint64_t> opener_space;
  std::uint64_t opener_tab_id = 0;
  std::uint64_t popup_tab_id = 0;
  // The browser window behind the opener, not a popup window: it finds the window again for links
  // and focus, and selects entries in close_popups_for_opener.
  WindowId opener_window_id = 0;
  // Set once the browser has been asked to close; a second unforced request is then ignored, and
  // the popup no longer counts towards its opener's limit.
  bool closing = false;
  config::ThemeMode theme_mode = config::ThemeMode::System;
};

// The registry is thread-local, so a call from another thread would see a separate, empty map
// rather than these windows.
std::map<std::uint64_t, PopupWindowEntry>& popup_windows() {
  static thread_local std::map<std::uint64_t, PopupWindowEntry> windows;
  return windows;
}

// ARGB colour painted behind the page. The System setting is resolved first, and whatever does not
// resolve to Light gets the dark colour.
std::uint32_t background_for(config::ThemeMode mode) {
  return theme::resolve_effective_theme(mode) == config::ThemeMode::Light ? 0xFFF6F5F2u
                                                                          : 0xFF121314u;
}

// Drops the fraction after applying the minimum: 646.7 gives 646, and 0 gives 200.
int host_side(double side) {
  return static_cast<int>(std::max(side, kMinHostSide));
}

// Popup windows take their ids from kFirstPopupTabId upwards, which tells them apart from tabs by
// number alone; kPeekTabId is excluded because it names no popup window.
bool is_popup_id(std::uint64_t id) {
  return id >= kFirstPopupTabId && id != kPeekTabId;
}

// Takes the window off the screen but leaves the map entry for the caller to erase. The delegate
// is detached first, so no later window event reaches one whose entry is going away.
void drop_window(PopupWindowEntry& entry) {
  if (entry.chrome.window) {
    entry.chrome.window->set_delegate(nullptr);
    entry.chrome.window->order_out();
  }
}

// With neither browser windows nor popup windows left, the application's loop ends.
void quit_when_nothing_left() {
  // Empty registries alone are not enough: outside of quitting, the loop keeps running with no
  // window open.
  if (WINDOWS.empty() && popup_windows().empty() && APP_IS_QUITTING)
    cef::quit_message_loop();
}

// The popups of this opener that are open or on their way.
std::size_t popups_of(std::uint64_t opener_tab_id) {
  std::size_t count = 0;
  // Pending popups count whether they will become windows or tabs, since both prepare functions
  // record them here.
  for (const auto& [key, target] : PENDING_POPUPS)
    count += key.first == opener_tab_id;
  // A window still without a browser is skipped, because its preparation is represented by the
  // pending record above.
  for (const auto& [id, entry] : popup_windows())
    count += entry.opener_tab_id == opener_tab_id && entry.browser && !entry.closing;
  return count;
}

}  // namespace

bool popup_limit_reached(std::uint64_t opener_tab_id) {
  // With a limit of 5, an opener holding 4 popups may open another and one holding 5 may not.
  if (popups_of(opener_tab_id) < kMaxPopupsPerOpener)
    return false;
  if (debug_enabled())
    debug_line(fmt::format("popup refused: tab {} has {} popups open", opener_tab_id,
                           kMaxPopupsPerOpener));
  return true;
}

void open_url_in_opener_window(std::uint64_t opener_tab_id, std::string_view url, bool foreground) {
  auto opener = resolve_opener_ui_and_space(opener_tab_id);
  if (!opener || opener->first->is_taken())
    return;
  // The lease is a temporary that ends with this statement, so the window is free again when the
  // next call looks it up by id.
  const WindowId window_id = opener->first->take()->window_id;
  open_url_in_space_in_window(window_id, opener->second, url, !foreground);
}

void ObPopupWindowDelegate::window_did_resize(const NSNotification&) {
  auto found = popup_windows().find(popup_tab_id);
  if (found == popup_windows().end())
    return;
  // The layout comes first because the browser view's new frame is read from the container's
  // bounds.
  found->second.chrome.relayout();
  if (auto host = found->second.browser ? found->second.browser->get_host() : nullptr) {
    if (NSView* view = host->get_window_handle())
      view->set_frame(found->second.chrome.web_container->bounds());
    // The engine is told after its view has its new frame, so the page is laid out for the final
    // size.
    host->was_resized();
  }
}

std::pair<double, double> native_popup_size(bool width_given,
                                            int width,
                                            bool height_given,
                                            int height) {
  // Sizes asked for by the page are clamped and the header is added to a given height: 300 by 300
  // becomes 420 by 454, and 2000 by 2000 becomes 1100 by 914. The defaults of 520 and 680 are used
  // as they stand, header included.
  const double w = width_given ? std::clamp(width, 420, 1100) : 520;
  const double h = height_given ? std::clamp(height, 420, 880) + kHeaderHeight : 680;
  return {w, h};
}

std::optional<std::pair<BrowserUiHandle, std::optional<std::uint64_t>>> resolve_opener_ui_and_space(
    std::uint64_t opener_tab_id) {
  // A popup id belongs to no tab store, so its window and space come from the entry recorded when
  // it was prepared. An id without an entry falls through to the tab lookup.
  if (is_popup_id(opener_tab_id)) {
    if (auto found = popup_windows().find(opener_tab_id); found != popup_windows().end()) {
      BrowserUiHandle handle = ui_for_id(found->second.opener_window_id);
      if (!handle)
        handle = ui_rc();
      if (!handle)
        return std::nullopt;
      return std::pair{handle, found->second.opener_space};
    }
  }
  BrowserUiHandle handle = ui_for_tab(opener_tab_id);
  if (!handle)
    handle = ui_rc();
  if (!handle)
    return std::nullopt;
  std::optional<std::uint64_t> space;
  // While the window is leased elsewhere its store cannot be read, so the space stays unset; the
  // handle is still returned and callers must check is_taken themselves.
  if (!handle->is_taken()) {
    if (const state::TabMeta* tab = handle->take()->store.tab(opener_tab_id))
      space = tab->space_id;
  }
  return std::pair{handle, space};
}

// Builds and shows the window before the engine has a browser for it. Returns nothing while
// quitting, off the main thread, or when the opener's window is missing, leased or closing; no id
// is used up and no record is left in those cases.
std::optional<PopupHost> prepare_native_popup_window(std::uint64_t opener_tab_id,
                                                     std::int32_t popup_id,
                                                     std::string_view url,
                                                     bool width_given,
                                                     int width,
                                                     bool height_given,
                                                     int height) {
  if (APP_IS_QUITTING || !is_main_thread())
    return std::nullopt;
  auto opener = resolve_opener_ui_and_space(opener_tab_id);
  if (!opener || opener->first->is_taken())
    return std::nullopt;
  WindowId opener_window = 0;
  NSRect opener_frame;
  config::ThemeMode mode;
  {
    // The lease covers only the reading of these values and ends before the native window is
    // created and shown.
    auto ui = opener->first->take();
    if (ui->closing)
      return std::nullopt;
    opener_window = ui->window_id;
    opener_frame = ui->window ? ui->window->frame() : NSRect{};
    mode = ui->config.theme_mode;
  }
  // Ids only go up, starting no lower than kFirstPopupTabId, so a late call for a closed popup
  // cannot hit a newer one.
  const std::uint64_t id = std::max(NEXT_POPUP_TAB_ID, kFirstPopupTabId);
  NEXT_POPUP_TAB_ID = id + 1;
  const auto [w, h] = native_popup_size(width_given, width, height_given, height);
  // Centres the popup on its opener, no nearer than 20 and 40 points to the origin. An opener at x
  // 100 and 1200 wide puts a 520 wide popup at 100 + 340 = 440.
  const double x = std::max(opener_frame.x + (opener_frame.width - w) / 2, 20.0);
  const double y = std::max(opener_frame.y + (opener_frame.height - h) / 2, 40.0);

  PopupWindowEntry entry;
  entry.chrome = window::PopupWindowChrome::create(NSRect{x, y, w, h}, mode, url);
  entry.delegate = std::make_shared<ObPopupWindowDelegate>(id);
  entry.chrome.window->set_delegate(entry.delegate);
  entry.url = std::string(url);
  // A popup opened from a popup lands where the first one's opener was.
  entry.opener_space = opener->second;
  entry.opener_tab_id = opener_tab_id;
  entry.popup_tab_id = id;
  entry.opener_window_id = opener_window;
  entry.theme_mode = mode;
  const NSRect web = entry.chrome.web_container->bounds();
  // The parent view is a plain pointer that the entry's chrome keeps alive, so it must not be used
  // after the entry is erased.
  PopupHost host{host_side(web.width), host_side(web.height), id,
                 entry.chrome.web_container.get(), background_for(mode)};
  // Copied out because the entry is moved into the map before the window is shown.
  Ref<NSWindow> window = entry.chrome.window;
  popup_windows()[id] = std::move(entry);
  PENDING_POPUPS[{opener_tab_id, popup_id}] = id;
  window->make_key_and_order_front();
  return host;
}

// Creates the tab in the opener's window at once, with its browser still to come from the engine.
// The id returned is an ordinary tab id, which is how on_popup_aborted later tells this case from
// a popup window.
std::optional<PopupHost> prepare_popup_tab(std::uint64_t opener_tab_id,
                                           std::int32_t popup_id,
                                           std::string_view url,
                                           bool foreground) {
  if (APP_IS_QUITTING)
    return std::nullopt;
  auto opener = resolve_opener_ui_and_space(opener_tab_id);
  if (!opener || opener->first->is_taken())
    return std::nullopt;
  PopupHost host;
  {
    auto lease = opener->first->take();
    BrowserUi& ui = *lease;
    if (ui.closing)
      return std::nullopt;
    const std::string address = text::trim(url).empty() ? "about:blank" : std::string(url);
    std::optional<std::uint64_t> space = opener->second;
    // The remembered space may have been deleted since a popup window was opened from it; the
    // store then gets no space to aim for.
    if (space && ui.store.space(*space) == nullptr)
      space.reset();
    const std::uint64_t tab_id = ui.store.create_tab(space, address, foreground);
    sync_space_privacy_for_store(ui.store.spaces);
    // Marks the tab as waiting for the engine's own browser; on_popup_aborted takes the mark away
    // if none comes.
    ui.pending_browser_tabs.insert(tab_id);
    if (foreground) {
      ui.omnibar_editing = false;
      ui.selected_suggestion.reset();
    }
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
    const NSRect web = ui.web_container ? ui.web_container->bounds() : NSRect{};
    host = PopupHost{host_side(web.width), host_side(web.height), tab_id,
                     ui.web_container.get(), background_for(ui.config.theme_mode)};
  }
  PENDING_POPUPS[{opener_tab_id, popup_id}] = host.target_tab_id;
  return host;
}

// With a browser this only starts the close, and the entry stays until on_popup_browser_closed.
// Without one there is nobody to ask, so window and entry go at once. A forced call goes through
// even when an unforced one is already waiting for the page's answer.
void close_popup_window(std::uint64_t popup_tab_id, bool force) {
  auto found = popup_windows().find(popup_tab_id);
  if (found == popup_windows().end())
    return;
  PopupWindowEntry& entry = found->second;
  if (entry.browser) {
    if (entry.closing && !force)
      return;
    entry.closing = true;
    // This copy keeps the browser alive through the call, even if the entry is erased meanwhile.
    auto browser = entry.browser;
    if (auto host = browser->get_host())
      host->close_browser(force);
    return;
  }
  drop_window(entry);
  popup_windows().erase(found);
  quit_when_nothing_left();
}

void on_popup_close_refused(std::uint64_t popup_tab_id) {
  if (auto found = popup_windows().find(popup_tab_id); found != popup_windows().end())
    found->second.closing = false;
}

// Undoes a preparation whose browser will not come. An unknown pair is ignored, so a repeated call
// does no harm.
void on_popup_aborted(std::uint64_t opener_tab_id, std::int32_t popup_id) {
  auto pending = PENDING_POPUPS.find({opener_tab_id, popup_id});
  if (pending == PENDING_POPUPS.end())
    return;
  const std::uint64_t target = pending->second;
  PENDING_POPUPS.erase(pending);
  if (is_popup_id(target)) {
    if (auto found = popup_windows().find(target); found != popup_windows().end()) {
      drop_window(found->second);
      popup_windows().erase(found);
    }
    quit_when_nothing_left();
    return;
  }
  BrowserUiHandle handle = ui_for_tab(target);
  if (!handle)
    return;
  WindowId window_id = 0;
  bool open_replacement = false;
  {
    auto ui = handle->take();
    ui->pending_browser_tabs.erase(target);
    // A tab that already has a browser, or is already gone, leaves nothing to undo beyond the
    // pending mark.
    if (ui->tab_browsers.contains(target) || ui->store.tab(target) == nullptr)
      return;
    const bool emptied = !ui->store.close_tab(target);
    ui->save_session_snapshot();
    ui->sync_browser_views();
    ui->refresh_all();
    window_id = ui->window_id;
    // A space is never left without a tab while its window stays open.
    open_replacement = emptied && !ui->closing;
  }
  // Runs after the lease has ended, since the window is looked up again by its id.
  if (open_replacement)
    open_url_in_space_in_window(window_id, std::nullopt, newtab::kNewtabUri, false);
}

std::optional<std::uint64_t> active_key_popup_tab_id() {
  if (!is_main_thread())
    return std::nullopt;
  NSWindow* key = NSApplication::shared().key_window();
  if (key == nullptr)
    return std::nullopt;
  for (const auto& [id, entry] : popup_windows())
    if (entry.chrome.window.get() == key)
      return id;
  return std::nullopt;
}

std::vector<std::uint64_t> close_popups_for_opener(std::optional<WindowId> window_id) {
  // The ids are gathered first because close_popup_window may erase entries, which would break a
  // loop over the map. The result also names popups whose browsers have yet to finish closing.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, entry] : popup_windows())
    if (!window_id || entry.opener_window_id == *window_id)
      ids.push_back(id);
  for (std::uint64_t id : ids)
    close_popup_window(id, true);
  return ids;
}

bool popup_windows_empty() {
  return popup_windows().empty();
}

std::size_t popup_window_count() {
  return popup_windows().size();
}

void on_popup_browser_created(std::uint64_t popup_tab_id,
                              const std::shared_ptr<cef::Browser>& browser) {
  auto found = popup_windows().find(popup_tab_id);
  auto host = browser ? browser->get_host() : nullptr;
  // The window may have gone, or quitting begun, while the engine was making the browser; it is
  // then closed by force, as nothing would show it.
  if (found == popup_windows().end() || found->second.closing || APP_IS_QUITTING) {
    if (host)
      host->close_browser(true);
    return;
  }
  found->second.browser = browser;
  // Window and bounds are copied here, so nothing below reads the entry while the engine is being
  // called.
  const Ref<NSWindow> window = found->second.chrome.window;
  const NSRect page_area = found->second.chrome.web_container->bounds();
  if (!host)
    return;
  if (NSView* view = host->get_window_handle()) {
    view->autoresizing_mask = NSViewWidthSizable | NSViewHeightSizable;
    view->set_frame(page_area);
  }
  host->was_resized();
  // The page the user's click opened is what they look at next: its window comes to the front
  // and its page takes the keyboard.
  if (window)
    window->make_key_and_order_front();
  host->set_focus(true);
}

void on_popup_browser_closed(std::uint64_t popup_tab_id) {
  auto found = popup_windows().find(popup_tab_id);
  if (found == popup_windows().end())
    return;
  // Read before the erase below, which ends the entry's life.
  const WindowId opener_window_id = found->second.opener_window_id;
  drop_window(found->second);
  popup_windows().erase(found);
  if (!APP_IS_QUITTING) {
    // The keyboard goes back where the popup came from: the opener's window (or, with that one
    // gone, the window the user last used) and its page.
    BrowserUiHandle handle = ui_for_id(opener_window_id);
    if (!handle)
      handle = ui_rc();
    if (handle && !handle->is_taken()) {
      Ref<NSWindow> window;
      {
        auto ui = handle->take();
        // A window on its way out (its popups close with it) is not brought back.
        if (!ui->closing) {
          ACTIVE_WINDOW_ID = ui->window_id;
          window = ui->window;
        }
      }
      // Focus moves only after the lease is over; the copied reference keeps the window alive
      // until then.
      if (window) {
        window->make_key_and_order_front();
        focus_active_browser();
      }
    }
  }
  quit_when_nothing_left();
}

void on_popup_address_change(std::uint64_t popup_tab_id, std::string_view url) {
  auto found = popup_windows().find(popup_tab_id);
  if (found == popup_windows().end())
    return;
  found->second.url = std::string(url);
  found->second.chrome.update_url(url, found->second.theme_mode);
}

void on_popup_title_change(std::uint64_t popup_tab_id, std::string_view title) {
  auto found = popup_windows().find(popup_tab_id);
  if (found == popup_windows().end() || !found->second.chrome.window)
    return;
  // A title of only spaces counts as empty and leaves just the application's name.
  const std::string_view trimmed = text::trim(title);
  found->second.chrome.window->title =
      trimmed.empty() ? std::string("orbitnest") : fmt::format("{} | orbitnest", trimmed);
}

void restyle_popup_windows(config::ThemeMode mode) {
  const theme::Palette& palette = theme::Palette::for_mode(mode);
  for (auto& [id, entry] : popup_windows()) {
    // Kept in the entry so that later address changes are drawn in the new theme.
    entry.theme_mode = mode;
    window::PopupWindowChrome& chrome = entry.chrome;
    if (chrome.window)
      theme::apply_window_appearance(*chrome.window, mode);
    if (chrome.header)
      theme::style_layer(*chrome.header, theme::Fill{palette.bg_chrome, 1.0}, std::nullopt, 0);
    if (chrome.divider)
      theme::style_layer(*chrome.divider, theme::Fill{palette.border, 1.0}, std::nullopt, 0);
    if (chrome.web_container)
      theme::style_layer(*chrome.web_container, theme::Fill{palette.bg_window, 1.0}, std::nullopt,
                         0);
    if (chrome.url_label)
      chrome.update_url(entry.url, mode);
    if (auto host = entry.browser ? entry.browser->get_host() : nullptr)
      host->set_background_color(background_for(mode));
  }
}

std::shared_ptr<cef::Browser> popup_browser(std::uint64_t popup_tab_id) {
  auto found = popup_windows().find(popup_tab_id);
  return found == popup_windows().end() ? nullptr : found->second.browser;
}

// The pointer leads into the map entry: other popups coming and going leave it valid, but erasing
// this one does not.
const window::PopupWindowChrome* popup_window_chrome(std::uint64_t popup_tab_id) {
  auto found = popup_windows().find(popup_tab_id);
  return found == popup_windows().end() ? nullptr : &found->second.chrome;
}

// Browsers are not asked to close here; the entries are simply dropped once their windows are off
// the screen.
void reset_popup_windows_for_testing() {
  for (auto& [id, entry] : popup_windows())
    drop_window(entry);
  popup_windows().clear();
}

}  // namespace orbitnest::mac
