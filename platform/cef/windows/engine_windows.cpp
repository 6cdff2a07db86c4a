#include "platform/cef/windows/engine_windows.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/embedded_windows.h"
#include "platform/appkit/window.h"
#include "platform/cef/browser_events.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/windows/hidden_page_pictures.h"
#include "platform/cef/windows/page_view.h"
#include "platform/cef/windows/switch_cover.h"
#include "platform/cef/windows/switch_pictures.h"
#include "platform/cef/targets/print_dialog.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"
#include "platform/cef/testing/test_engine.h"
#include "platform/cef/engine/extension_worker.h"

namespace orbitnest::cef::detail {

namespace {

std::atomic<bool> g_on{false};
std::atomic<double> g_scale{1};
std::atomic<double> g_screen_scale{1};

constexpr std::string_view kTitlePrefix = "orbitnest-page-window-";

// How long a page's window may take to appear: the engine makes it while the page starts, but a
// loaded machine may take many seconds. A window not found yet waits out of sight meanwhile, so
// waiting longer shows nothing stray; giving up shows the page through frames instead.
constexpr std::chrono::seconds kWindowSearchTime{45};

void on_io(std::function<void()> body) {
  io_loop().post(std::make_shared<FunctionTask>(std::move(body)), std::chrono::milliseconds(0));
}

struct Windows {
  // By handle; the pages hold them.
  std::map<uint64_t, std::weak_ptr<EngineWindow>> by_handle;
  // The pages each one serves, for when it goes away.
  std::map<uint64_t, std::vector<std::weak_ptr<BrowserState>>> pages;
  bool watching = false;
};

// UI thread only; never destroyed (the engine may stop from a static destructor).
Windows& windows() {
  static auto* w = new Windows;
  return *w;
}

// The pages whose windows are looked for by their start addresses, by page id, with what waits
// for each search to end. UI thread only; never destroyed.
std::map<int, std::vector<std::function<void()>>>& start_searches() {
  static auto* searches = new std::map<int, std::vector<std::function<void()>>>;
  return *searches;
}

// Pages on their way into windows the engine has, and the windows whose pages all closed
// meanwhile. UI thread only; never destroyed.
int& tabs_on_their_way() {
  static int count = 0;
  return count;
}
std::vector<std::shared_ptr<EngineWindow>>& windows_kept_empty() {
  static auto* kept = new std::vector<std::shared_ptr<EngineWindow>>;
  return *kept;
}

void release_if_empty(const std::shared_ptr<EngineWindow>& window) {
  Windows& w = windows();
  if (auto it = w.pages.find(window->handle); it != w.pages.end() && !it->second.empty())
    return;
  w.pages.erase(window->handle);
  w.by_handle.erase(window->handle);
  if (auto* host = appkit::draw::embedded_window_host())
    host->release_window(window->handle);
}

PageView* page_view_of(const BrowserState& state) {
  return dynamic_cast<PageView*>(state.view.get());
}

void redraw(const BrowserState& state) {
  if (PageView* view = page_view_of(state))
    view->set_needs_display();
}

// A page without a window of its own shows the engine's frames.
void fall_back_to_frames(const std::shared_ptr<BrowserState>& state) {
  {
    std::lock_guard lock(state->mutex);
    state->window_shown = false;
  }
  on_io([state] {
    start_page_frames(state, true);
    apply_viewport(state);
  });
  redraw(*state);
}

void watch_windows() {
  Windows& w = windows();
  auto* host = appkit::draw::embedded_window_host();
  if (w.watching || host == nullptr)
    return;
  w.watching = true;
  host->on_window_lost = [](uint64_t handle) {
    Windows& w = windows();
    w.by_handle.erase(handle);
    auto pages = std::move(w.pages[handle]);
    w.pages.erase(handle);
    for (auto& weak : pages) {
      auto state = weak.lock();
      if (!state || !state->window || state->window->handle != handle)
        continue;
      state->window.reset();
      if (!state->is_closed())
        fall_back_to_frames(state);
    }
  };
  host->on_window_hidden = [](uint64_t) { release_hidden_pictures_soon(); };
  host->on_window_focused = [](uint64_t handle) {
    auto window = windows().by_handle[handle].lock();
    auto state = window ? window->shown.lock() : nullptr;
    PageView* view = state ? page_view_of(*state) : nullptr;
    if (view != nullptr && view->window() != nullptr)
      view->window()->make_first_responder(view);
  };
}

void attach(const std::shared_ptr<BrowserState>& state, std::shared_ptr<EngineWindow> window) {
  // The engine may show a tab it made in the window at once, whatever the browser shows.
  window->shown_drawn = false;
  Windows& w = windows();
  w.by_handle[window->handle] = window;
  w.pages[window->handle].push_back(state);
  state->window = std::move(window);
  {
    std::lock_guard lock(state->mutex);
    state->window_shown = true;
  }
  on_io([state] { apply_viewport(state); });
  PageView* view = page_view_of(*state);
  if (view != nullptr) {
    view->set_needs_display();
    // A page that has the keyboard in the toolkit gets it in its window too.
    if (view->window() != nullptr && view->window()->first_responder() == view)
      focus_page_window(*state, true);
  }
}

// The window was found (or not, `handle` 0) for a page that may have closed meanwhile.
void window_found(const std::shared_ptr<BrowserState>& state,
                  uint64_t handle,
                  int64_t engine_id,
                  bool takes_tabs) {
  auto* host = appkit::draw::embedded_window_host();
  if (handle == 0) {
    std::fprintf(stderr, "orbitnest: the window of page %d was not found; it shows as frames\n",
                 state->id);
    fall_back_to_frames(state);
    return;
  }
  if (state->is_closed()) {
    if (host != nullptr)
      host->release_window(handle);
    return;
  }
  auto window = std::make_shared<EngineWindow>();
  window->handle = handle;
  window->engine_id = engine_id;
  window->shown = state;
  window->takes_tabs = takes_tabs;
  attach(state, std::move(window));
}

// The window the engine knows by `engine_id`, when it is one of those shown in views.
std::shared_ptr<EngineWindow> known_window(int64_t engine_id) {
  if (engine_id == 0)
    return nullptr;
  for (auto& [handle, weak] : windows().by_handle) {
    auto window = weak.lock();
    if (window && window->engine_id == engine_id)
      return window;
  }
  return nullptr;
}

// Whether the page is in sight in a toolkit window now.
bool in_sight(const BrowserState& state) {
  PageView* view = page_view_of(state);
  return view != nullptr && view->window() != nullptr && view->window()->is_visible() &&
         !view->is_hidden_or_has_hidden_ancestor();
}

// The engine's id of the window that shows the page; 0 when it says none.
void engine_window_id(const std::shared_ptr<BrowserState>& state,
                      std::function<void(int64_t)> then) {
  auto pipe = connection();
  if (!pipe)
    return then(0);
  pipe->send("Browser.getWindowForTarget", {{"targetId", state->target()}}, {},
             [then = std::move(then)](Result<json::Value> reply) {
               then(reply ? reply->value("windowId", int64_t{0}) : 0);
             });
}

}  // namespace

bool engine_windows_wanted() {
  if (testing::TestEngine::current() != nullptr)
    return false;
  if (const char* value = std::getenv(kEngineWindowsVariable);
      value != nullptr && std::string_view(value) == "0") {
    return false;
  }
  if (!appkit::draw::display_wanted())
    return false;
  // The desktop's host exists once the toolkit is connected to its X server.
  (void)appkit::draw::Display::shared();
  return appkit::draw::embedded_window_host() != nullptr;
}

bool engine_windows_on() {
  return g_on.load();
}

void set_engine_windows_on(bool on) {
  g_on = on;
}

double page_window_scale() {
  return g_scale.load();
}

double page_window_screen_scale() {
  return g_screen_scale.load();
}

void follow_screen_scale(const std::shared_ptr<BrowserState>& state, double scale) {
  g_screen_scale = scale;
  on_io([state] { apply_viewport(state); });
}

std::vector<std::string> engine_window_arguments(double scale) {
  g_scale = scale;
  g_screen_scale = scale;
  std::vector<std::string> args = {
      "--ozone-platform=x11",
      // Pages come with windows of their own; the engine keeps running without any.
      "--no-startup-window",
      // No browser interface around the pages, and nothing of the engine's own over them.
      "--kiosk",
  };
  // A page shown again whose picture the engine let go of (a tab long in the background) draws
  // anew, and a large page takes longer than the few frames the engine waits for it by default:
  // past those, the window would show the page area bare, without the page left or the one
  // shown, for a frame or two. It waits as long as a switch waits before asking whether the page
  // runs at all (the cover stays over a page held up longer).
  args.push_back(fmt::format("--deadline-to-synchronize-surfaces={}", kSwitchFramesWaited));
  // Always the toolkit's, 1 too: left alone, the engine would take a scale of its own from the
  // desktop (from $GDK_SCALE but not from Xft.dpi), and the page and the browser's views would
  // not match.
  args.push_back(fmt::format("--force-device-scale-factor={}", scale));
  return args;
}

std::string engine_window_disabled_features() {
  // The suggestion list under the engine's own address field, a page of its own per window.
  // And the renderer the engine starts ahead of the next page, about ten megabytes of its own
  // held all along: a new page's renderer comes from the engine's zygote as it is needed, which
  // makes a page typed into a new tab show about a quarter of a second later (0.9-1.0 s against
  // 0.6-0.75 s on a busy machine), the price of staying within the memory a window of many tabs
  // may take.
  // And the pictures of tabs the engine takes for its own tab strip's hover cards, which no one
  // sees here: it took one of the page left at every tab switch, and that copy made the window's
  // drawing of the next frame two to four times as long, the chosen page coming a frame later.
  return "WebUIOmniboxPopup,WebUIOmniboxAimPopup,SpareRendererForSitePerProcess,"
         "TabHoverCardImages";
}

std::string engine_window_enabled_features() {
  // The network service in a process of its own is started afresh from the engine's program,
  // sharing none of the pages its zygote's children share: fifteen megabytes of its own, a tenth
  // of that within the browser process.
  return "NetworkServiceInProcess2";
}

std::string window_title_for(const BrowserState& state) {
  return fmt::format("{}{}-{}", kTitlePrefix, engine_pid(), state.id);
}

bool is_window_title(const std::string& title) {
  return title.starts_with(kTitlePrefix);
}

std::string start_address_for(const BrowserState& state) {
  // Ended by a word, so that no page's address is the start of another's.
  return fmt::format("about:blank#{}-start", window_title_for(state));
}

bool is_start_address(const std::string& url) {
  return url == "about:blank" || url.starts_with(fmt::format("about:blank#{}", kTitlePrefix));
}

void find_window_by_start_address(const std::shared_ptr<BrowserState>& state) {
  auto* host = appkit::draw::embedded_window_host();
  if (host == nullptr)
    return;
  watch_windows();
  start_searches()[state->id];
  // The engine's title of a page that has none is its address.
  host->find_window({.pid = engine_pid(), .title_prefix = start_address_for(*state)},
                    kWindowSearchTime, [state](uint64_t handle) {
                      window_found(state, handle, 0, false);
                      auto waiting = std::move(start_searches()[state->id]);
                      start_searches().erase(state->id);
                      for (auto& then : waiting)
                        on_io(std::move(then));
                    });
}

void expect_page_window() {
  if (auto* host = appkit::draw::embedded_window_host())
    host->expect_window();
}

void keep_keys_from_page_windows(std::chrono::steady_clock::time_point until) {
  on_ui([until] {
    if (auto* host = appkit::draw::embedded_window_host())
      host->keep_keys_until(until);
  });
}

void after_start_window_search(const std::shared_ptr<BrowserState>& state,
                               std::function<void()> then) {
  on_ui([state, then = std::move(then)]() mutable {
    auto it = start_searches().find(state->id);
    if (it == start_searches().end())
      return on_io(std::move(then));
    it->second.push_back(std::move(then));
  });
}

void learn_engine_window_id(const std::shared_ptr<BrowserState>& state) {
  engine_window_id(state, [state](int64_t engine_id) {
    on_ui([state, engine_id] {
      if (state->window && state->window->engine_id == 0)
        state->window->engine_id = engine_id;
    });
  });
}

bool page_goes_into_shared_window(const std::string& context) {
  Windows& w = windows();
  for (const auto& [handle, pages] : w.pages) {
    auto found = w.by_handle.find(handle);
    auto window = found == w.by_handle.end() ? nullptr : found->second.lock();
    if (!window || !window->takes_tabs)
      continue;
    for (const auto& weak : pages) {
      auto page = weak.lock();
      if (page && !page->is_closed() && page->browser_context_id == context)
        return true;
    }
  }
  return false;
}

std::shared_ptr<void> hold_windows_for_new_tab() {
  ++tabs_on_their_way();
  return std::shared_ptr<int>(new int(0), [](int* hold) {
    delete hold;
    on_ui([] {
      if (--tabs_on_their_way() > 0)
        return;
      auto kept = std::move(windows_kept_empty());
      windows_kept_empty().clear();
      for (const auto& window : kept)
        release_if_empty(window);
    });
  });
}

void find_page_window(const std::shared_ptr<BrowserState>& state, std::function<void()> then) {
  engine_window_id(state, [state, then = std::move(then)](int64_t engine_id) mutable {
    on_ui([state, engine_id, then = std::move(then)]() mutable {
      // Found where it is, its hold on the windows goes once it is in one.
      auto hold = std::move(state->windows_hold);
      // Closed meanwhile (a tab closed as it opened): there is no window left to look for.
      if (state->is_closed())
        return;
      // A tab of a window shown already: the page shows there once it is wanted in sight.
      if (auto window = known_window(engine_id)) {
        attach(state, std::move(window));
        on_io(std::move(then));
        return;
      }
      const std::string title = window_title_for(*state);
      send_to_page(
          state, "Runtime.evaluate",
          {{"expression", fmt::format("document.title = {}", json::Value(title).dump())}},
          [state, title, engine_id, then = std::move(then)](Result<json::Value>) mutable {
            on_ui([state, title, engine_id, then = std::move(then)]() mutable {
              auto* host = appkit::draw::embedded_window_host();
              if (host == nullptr) {
                fall_back_to_frames(state);
                on_io(std::move(then));
                return;
              }
              watch_windows();
              const bool takes_tabs = !state->devtools_front_end;
              host->find_window(
                  {.pid = engine_pid(), .title_prefix = title}, kWindowSearchTime,
                  [state, engine_id, takes_tabs, then = std::move(then)](uint64_t handle) mutable {
                    window_found(state, handle, engine_id, takes_tabs);
                    on_io(std::move(then));
                  });
            });
          });
    });
  });
}

void find_popup_window(const std::shared_ptr<BrowserState>& state) {
  engine_window_id(state, [state](int64_t engine_id) {
    on_ui([state, engine_id] {
      auto* host = appkit::draw::embedded_window_host();
      if (engine_id == 0 || host == nullptr) {
        fall_back_to_frames(state);
        return;
      }
      watch_windows();
      // A page the engine opened as a tab of its opener's window: the window shows it now.
      if (auto window = known_window(engine_id)) {
        if (auto before = window->shown.lock())
          redraw(*before);
        window->shown = state;
        attach(state, window);
        return;
      }
      // A window of its own, which shows no browser interface either.
      if (auto pipe = connection()) {
        pipe->send("Browser.setWindowBounds",
                   {{"windowId", engine_id}, {"bounds", {{"windowState", "fullscreen"}}}}, {},
                   nullptr);
      }
      host->find_window(
          {.pid = engine_pid(), .roles = {"browser", "pop-up"}}, kWindowSearchTime,
          [state, engine_id](uint64_t handle) { window_found(state, handle, engine_id, false); });
    });
  });
}

std::shared_ptr<EngineWindow> window_of(const BrowserState& state) {
  return state.window;
}

namespace {

// The page leaves the window it shares for one of its own, where it is shown once the browser
// has found that window; meanwhile its view shows nothing of it. A page that cannot be moved
// stays in the window it shares, shown when the other page goes out of sight.
void move_into_own_window(const std::shared_ptr<BrowserState>& state) {
  if (state->moving_to_own_window)
    return;
  state->moving_to_own_window = true;
  const std::string expression =
      fmt::format("orbitnestOwnWindow({})", json::Value(state->target()).dump());
  call_engine_helper(state, expression, [state](Result<std::string> answer) {
    int64_t engine_id = 0;
    if (answer && answer->starts_with("window "))
      engine_id = std::strtoll(answer->c_str() + 7, nullptr, 10);
    if (engine_id == 0) {
      std::fprintf(stderr, "orbitnest: page %d could not have a window of its own: %s\n", state->id,
                   answer ? answer->c_str() : answer.error().to_string().c_str());
      on_ui([state] {
        state->moving_to_own_window = false;
        state->own_window_refused = true;
      });
      return;
    }
    if (auto pipe = connection()) {
      pipe->send("Browser.setWindowBounds",
                 {{"windowId", engine_id}, {"bounds", {{"windowState", "fullscreen"}}}}, {},
                 nullptr);
    }
    on_ui([state, engine_id] {
      auto* host = appkit::draw::embedded_window_host();
      if (host == nullptr || state->is_closed()) {
        state->moving_to_own_window = false;
        return;
      }
      // Out of the window it shared; the page is known by that window's role alone, its title
      // being the page's own.
      forget_page_window(*state);
      host->find_window({.pid = engine_pid(), .roles = {"browser"}}, kWindowSearchTime,
                        [state, engine_id](uint64_t handle) {
                          state->moving_to_own_window = false;
                          window_found(state, handle, engine_id, true);
                          redraw(*state);
                        });
    });
  });
}

// The engine brings the page forward in its window. With no window manager to ask, it gives the
// window the X keyboard itself as it does, and a busy engine does so seconds later, under the
// person's typing into the browser's field: the keys typed meanwhile are kept for the browser's
// window until it has answered and the keyboard it took is back (UI thread).
void activate_in_window(const std::shared_ptr<BrowserState>& state,
                        const std::shared_ptr<EngineWindow>& window,
                        const std::shared_ptr<DevToolsPipe>& pipe) {
  if (auto* host = appkit::draw::embedded_window_host())
    host->expect_activation(window->handle);
  pipe->send("Target.activateTarget", {{"targetId", state->target()}}, {},
             [handle = window->handle, weak = std::weak_ptr(state)](Result<json::Value>) {
               on_ui([handle] {
                 if (auto* host = appkit::draw::embedded_window_host())
                   host->activation_answered(handle);
               });
               // The engine gives a tab it puts in front the keyboard it last had there: none
               // of the page's, for a page that loaded out of sight or without the keyboard.
               if (auto state = weak.lock())
                 bring_focused_page_forward(state);
             });
}

// The cover `cover` of the window goes, unless a later switch put another (UI thread).
void uncover_window(const std::shared_ptr<EngineWindow>& window, uint64_t cover) {
  if (window->covers != cover)
    return;
  window->shown_drawn = true;
  if (auto* host = appkit::draw::embedded_window_host())
    host->cover_window(window->handle, false);
}

// The engine's window shows the page the person chose, and is covered until the engine has put
// that page on the screen: with the picture of the chosen page taken as it went out of sight,
// when that is still one of it at the page area's size of now (a tab switched back to shows at
// once as it left), else with what the window shows, the page left. The engine shows neither by
// itself: a page whose picture it let go of (a tab long in the background) comes up bare, its
// background alone, for a frame or more before it is drawn; one it never showed comes with its
// colour, black on the way; and one last in sight at another size of the page area (the window
// was resized meanwhile) is laid out and painted anew as it is shown. The cover goes once a
// picture taken from the screen's copy of the page shows it there (switch_cover.h).
void switch_window_to(const std::shared_ptr<BrowserState>& state,
                      const std::shared_ptr<EngineWindow>& window,
                      bool seen_at_this_size) {
  const uint64_t cover = ++window->covers;
  window->shown_drawn = false;
  auto pipe = connection();
  // A page asking a question of its own draws nothing until it is answered, and its view shows
  // its picture instead of the window meanwhile.
  const bool watched = pipe && !state->dialog_shown;
  const auto picture = take_picture_to_come_back_with(*state);
  if (auto* host = appkit::draw::embedded_window_host()) {
    const bool own_picture = watched && seen_at_this_size && picture &&
                             host->cover_window_with(window->handle, *picture);
    if (!own_picture)
      host->cover_window(window->handle, watched);
  }
  if (pipe)
    activate_in_window(state, window, pipe);
  if (!watched)
    return;
  end_cover_when_drawn(
      state, [window, cover] { on_ui([window, cover] { uncover_window(window, cover); }); });
}

// The size of the page area a page's view has now; none without a view.
std::optional<appkit::NSSize> page_area_size(const BrowserState& state) {
  PageView* view = page_view_of(state);
  if (view == nullptr)
    return std::nullopt;
  return view->frame().size();
}

}  // namespace

void show_in_window(const std::shared_ptr<BrowserState>& state) {
  // At once, also while a modal loop of the toolkit's (a page's question) holds back what waits
  // for the UI loop.
  auto window = state->window;
  if (!window || state->is_closed() || state->moving_to_own_window)
    return;
  auto shown = window->shown.lock();
  if (shown == state)
    return;
  // Two pages of one window wanted in sight at once: the one that has it keeps it, and the
  // other takes a window of its own.
  if (shown && !shown->is_closed() && in_sight(*shown)) {
    if (in_sight(*state) && !state->own_window_refused)
      move_into_own_window(state);
    return;
  }
  if (shown)
    picture_page_going_out_of_sight(shown);
  window->shown = state;
  // A print dialog that waited over the page out of sight shows with it.
  print_dialog_comes_into_sight(*state);
  // The page left was in sight at the page area's size of now.
  const std::optional<appkit::NSSize> area = shown ? page_area_size(*shown) : std::nullopt;
  if (area)
    window->sizes_seen[shown->id] = *area;
  const auto seen = window->sizes_seen.find(state->id);
  switch_window_to(state, window,
                   area && seen != window->sizes_seen.end() && seen->second == *area);
  if (shown)
    redraw(*shown);
  redraw(*state);
  // The page that has the keyboard in the toolkit has it in the window it now shows in.
  PageView* view = page_view_of(*state);
  if (view != nullptr && view->window() != nullptr && view->window()->first_responder() == view)
    focus_page_window(*state, true);
}

void show_in_window_if_in_sight(const std::shared_ptr<BrowserState>& state) {
  if (!state->dialog_shown && in_sight(*state))
    show_in_window(state);
}

void bring_focused_page_forward(const std::shared_ptr<BrowserState>& state) {
  on_ui([state] {
    if (!state->window || state->window->shown.lock() != state ||
        state->brought_forward_after_load || state->is_closed())
      return;
    {
      std::lock_guard lock(state->mutex);
      if (!state->load_end_sent)
        return;
    }
    PageView* view = page_view_of(*state);
    if (view == nullptr || view->window() == nullptr || view->window()->first_responder() != view)
      return;
    state->brought_forward_after_load = true;
    // A window manager may have made the engine's window its active one while it still showed its
    // blank start (the engine's first window comes before the browser can hold it back): the
    // engine then keeps its keyboard on a control of its own around the page, where no key
    // reaches the page, whoever gives the window the X focus. Brought to the front, the page
    // takes the engine's keyboard; its real address loads only once its window is held, so this
    // comes after any such activation.
    send_to_page(state, "Page.bringToFront", json::Value::object());
  });
}

void focus_page_window(const BrowserState& state, bool focus) {
  auto* host = appkit::draw::embedded_window_host();
  auto window = state.window;
  if (host == nullptr || !window || window->shown.lock().get() != &state)
    return;
  host->focus_window(window->handle, focus);
}

void forget_page_window(BrowserState& state) {
  auto window = std::move(state.window);
  if (!window)
    return;
  window->sizes_seen.erase(state.id);
  Windows& w = windows();
  auto& pages = w.pages[window->handle];
  std::erase_if(pages, [&](const auto& weak) {
    auto page = weak.lock();
    return !page || page.get() == &state;
  });
  if (!pages.empty())
    return;
  if (tabs_on_their_way() > 0) {
    windows_kept_empty().push_back(std::move(window));
    return;
  }
  release_if_empty(window);
}

}  // namespace orbitnest::cef::detail
