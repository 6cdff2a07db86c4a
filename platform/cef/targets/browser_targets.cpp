// The browsers of the running engine: creating page targets, attaching to them, binding each
// attached session to its browser, and closing them when their target goes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/appkit/draw/embedded_windows.h"
#include "platform/appkit/view.h"
#include "platform/cef/browser_events.h"
#include "platform/cef/client.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/windows/engine_windows.h"
#include "platform/cef/targets/page_channel.h"
#include "platform/cef/targets/page_popups.h"
#include "platform/cef/targets/page_script.h"
#include "platform/cef/windows/page_view.h"
#include "platform/cef/targets/print_dialog.h"
#include "platform/cef/request_context.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"
#include "platform/cef/testing/test_engine.h"
#include "platform/cef/engine/extension_worker.h"

namespace orbitnest::cef::detail {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<BrowserState>> by_target;
  std::map<std::string, std::shared_ptr<BrowserState>> by_session;
  // Targets our own createTarget made, by target id, until they are attached.
  std::map<std::string, std::shared_ptr<BrowserState>> awaiting_attach;
  // Attached pages whose createTarget reply has not come yet, or that are no reply's: target
  // id -> session id.
  std::map<std::string, std::string> unclaimed;
  int creations_in_flight = 0;
  // Pages that went without the browser asking, whose close is told once the engine is known to
  // stay (they closed themselves) or to be going (they went with it).
  std::vector<std::shared_ptr<BrowserState>> unconfirmed_closes;
  // Which engine run the counts above belong to: a creation still in flight when its engine
  // stops is answered (with an error) after the count was cleared, perhaps while the next
  // engine already creates pages, and must not take one of those away.
  std::uint64_t engine_run = 0;
};

// Never destroyed: the engine may still be shut down from a static destructor at exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

std::atomic<int> g_next_browser_id{1};

// Lets a target that is no page of ours and stays (a worker, the engine's developer tools) run on
// unwatched.
void release_foreign_target(const std::string& session_id) {
  auto pipe = connection();
  if (!pipe)
    return;
  pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id, nullptr);
  pipe->send("Target.detachFromTarget", {{"sessionId", session_id}}, {}, nullptr);
}

// The engine's own pages a person may see outside a view of ours, which only run on: its
// developer tools and its print dialog.
bool engine_page_left_alone(const json::Value& info) {
  const std::string url = json_string(info, "url");
  return url.starts_with("devtools://") || url.starts_with("chrome://print") ||
         url.starts_with("chrome-untrusted://print");
}

// Once no page of ours is still being made, the pages nobody claimed are no page of ours.
void refuse_unclaimed_if_idle() {
  std::map<std::string, std::string> pages;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.creations_in_flight > 0)
      return;
    pages.swap(r.unclaimed);
  }
  for (auto& [target, session] : pages)
    refuse_target(target, session);
}

}  // namespace

namespace {

// How long notches wait for a page to show its new scale: long enough for an engine busy on a
// loaded machine, short enough that one that never says so does not lose the wheel for long.
constexpr std::chrono::milliseconds kRescaleShownWait{5000};

// A promise of the page that settles once its devicePixelRatio is `scale` and it has drawn two
// frames at it, or once `wait` is over; at once for a page not shown, which draws no frames.
std::string page_shows_scale_script(double scale, std::chrono::milliseconds wait) {
  return fmt::format(
      "new Promise(shown => {{"
      " const over = performance.now() + {1};"
      " const look = () => document.hidden ? shown(devicePixelRatio)"
      "  : Math.abs(devicePixelRatio - {0}) < 1e-3 || performance.now() > over"
      "  ? requestAnimationFrame(() => requestAnimationFrame(() => shown(devicePixelRatio)))"
      "  : requestAnimationFrame(look);"
      " look(); }})",
      scale, wait.count());
}

// The page in its window is drawn at the screen's scale times its zoom, and magnified from the
// scale the engine started its windows with by the ratio: its CSS viewport is the window's size
// over the zoom, its devicePixelRatio the screen's scale times the zoom, and it still fills its
// window, scrolls to its ends and takes clicks where they land. The engine's own zoom would do
// the same but shows the engine's zoom bubble over the page; the emulation shows nothing. With
// no zoom on a screen of the scale the engine started with, the page is left to the engine.
void scale_page_in_window(const std::shared_ptr<BrowserState>& state, double zoom) {
  const double started = page_window_scale();
  const double drawn = page_window_screen_scale() * zoom;
  const double wanted = std::abs(drawn - started) > 1e-9 ? drawn : 0;
  {
    std::lock_guard lock(state->mutex);
    if (state->window_scale == wanted)
      return;
    state->window_scale = wanted;
  }
  // The notches turned meanwhile wait until the page shows its new scale (see expect_rescale).
  // The engine answers the new metrics before the page has them; the page's devicePixelRatio
  // says when it has, and the frames it then draws give the page's scrolling the new scale too.
  // An engine too busy to say so within the wait, or a page that never draws, still gets the
  // notches then; the page stops looking once the wait is over.
  const uint64_t rescale = appkit::draw::expect_rescale(kRescaleShownWait);
  const auto answered = [state, drawn, rescale](Result<json::Value>) {
    send_to_page(state, "Runtime.evaluate",
                 {{"expression", page_shows_scale_script(drawn, kRescaleShownWait)},
                  {"awaitPromise", true}},
                 [rescale](Result<json::Value>) { appkit::draw::rescale_shown(rescale); });
  };
  if (wanted == 0) {
    send_to_page(state, "Emulation.clearDeviceMetricsOverride", json::Value::object(), answered);
    return;
  }
  send_to_page(state, "Emulation.setDeviceMetricsOverride",
               {{"width", 0},
                {"height", 0},
                {"deviceScaleFactor", drawn},
                {"mobile", false},
                {"scale", drawn / started}},
               answered);
}

}  // namespace

void apply_viewport(const std::shared_ptr<BrowserState>& state) {
  // Sizes come from the UI thread and zoom levels from any: whichever reads last also sends
  // last, so the page ends at the latest size.
  std::lock_guard sending(state->viewport_sending);
  int width, height;
  double zoom;
  bool in_window, overridden;
  {
    std::lock_guard lock(state->mutex);
    width = state->viewport_width;
    height = state->viewport_height;
    zoom = std::pow(1.2, state->zoom_level);
    in_window = state->window_shown;
    overridden = state->metrics_overridden;
  }
  if (in_window) {
    // In a window of its own the page is laid out at the window's size over its zoom, always:
    // the metrics the frames were drawn with go.
    if (overridden) {
      {
        std::lock_guard lock(state->mutex);
        state->metrics_overridden = false;
        state->window_scale = 0;
      }
      send_to_page(state, "Emulation.clearDeviceMetricsOverride", json::Value::object());
    }
    scale_page_in_window(state, zoom);
    return;
  }
  if (width <= 0 || height <= 0)
    return;
  {
    std::lock_guard lock(state->mutex);
    state->metrics_overridden = true;
    state->window_scale = 0;
  }
  // Zoom as the page sees it: a smaller CSS viewport drawn at a larger scale, so that each frame
  // is the view's size.
  json::Value metrics = {{"width", std::max(1, static_cast<int>(std::lround(width / zoom)))},
                         {"height", std::max(1, static_cast<int>(std::lround(height / zoom)))},
                         {"deviceScaleFactor", zoom},
                         {"mobile", false}};
  send_to_page(state, "Emulation.setDeviceMetricsOverride", std::move(metrics));
}

// Binds an attached page session to its browser and lets the page run.
void start_session(const std::shared_ptr<BrowserState>& state,
                   const std::string& target_id,
                   const std::string& session_id) {
  {
    std::lock_guard lock(state->mutex);
    state->target_id = target_id;
    state->session_id = session_id;
    state->attached = true;
  }
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.by_target[target_id] = state;
    r.by_session[session_id] = state;
  }
  {
    std::lock_guard lock(state->mutex);
    state->viewport_width = state->initial_width;
    state->viewport_height = state->initial_height;
  }
  // The page starts at the size its view was made with, before the view's owner hears of the
  // browser: whatever size the owner gives the view then comes after, and stands.
  apply_viewport(state);
  on_ui([state] {
    if (auto handler = state->client ? state->client->get_life_span_handler() : nullptr)
      handler->on_after_created(browser_handle(state));
  });
  auto pipe = connection();
  if (!pipe)
    return;
  // Sent one after another without waiting: a paused page answers none of them until it runs.
  auto send = [&](const char* method, json::Value params) {
    pipe->send(method, std::move(params), session_id, nullptr);
  };
  send("Page.enable", json::Value::object());
  send("Runtime.enable", json::Value::object());
  // The developer tools' front end is the engine's own page: its window wants its title, and
  // nothing of what a web page is watched for (its requests, questions, widgets and menus, which
  // the front end shows itself). Its requests alone are hundreds, each told with its protocol
  // traffic.
  const bool web_page = !state->devtools_front_end;
  // A web page's events tell its status and failed loads; nothing reads the bodies back, which
  // the page's renderer would otherwise keep a copy of, every response up to many megabytes.
  if (web_page) {
    send("Network.enable",
         {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}, {"maxPostDataSize", 0}});
  }
  send("Runtime.addBinding", {{"name", kEngineBinding}, {"executionContextName", kEngineWorld}});
  send("Page.addScriptToEvaluateOnNewDocument",
       {{"source", engine_page_script()}, {"worldName", kEngineWorld}, {"runImmediately", true}});
  if (web_page && engine_windows_on()) {
    // In its own window the engine would show a context menu of its own: the browser shows its
    // menu instead (reported by the script above). Heard on the window, which outlives a blank
    // first document's giving way to a page (one opened by window.open).
    send("Page.addScriptToEvaluateOnNewDocument",
         {{"source",
           "addEventListener('contextmenu', (event) => { if (event.isTrusted) "
           "event.preventDefault(); }, true);"},
          {"worldName", kEngineWorld},
          {"runImmediately", true}});
  }
  if (web_page) {
    send("Page.addScriptToEvaluateOnNewDocument",
         {{"source", page_popup_script()}, {"worldName", kEngineWorld}, {"runImmediately", true}});
    send("Page.addScriptToEvaluateOnNewDocument",
         {{"source", page_link_script()}, {"worldName", kEngineWorld}, {"runImmediately", true}});
    send("Page.addScriptToEvaluateOnNewDocument",
         {{"source", page_picker_script()}, {"runImmediately", true}});
    open_page_channel(state, *pipe, session_id);
    send("Runtime.addBinding", {{"name", kPermissionBinding}});
    send("Page.addScriptToEvaluateOnNewDocument",
         {{"source", permission_page_script()}, {"runImmediately", true}});
  }
  if (state->client && state->client->get_request_handler()) {
    send("Fetch.enable", request_pause_params());
    watch_frames_of(*pipe, session_id);
  }
  // What it asked for before it was ours goes on, now that it is watched.
  admit_target(target_id);
  // The browser's background colour is the view's, shown until the page paints; the page's own
  // canvas keeps the web's white, on screen and in print.
  start_page_frames(state);
  // A page of ours starts blank and loads its address once it runs with every event of the
  // load reported. Until it goes, a load the application asks for (the user typing an address into
  // a restored tab whose page is not up yet) replaces it rather than racing it.
  pipe->send(
      "Runtime.runIfWaitingForDebugger", json::Value::object(), session_id,
      [state, pipe, session_id](Result<json::Value>) {
        // With windows of the engine's own, each page's window is found before its
        // first load (a page the application opened), or as it runs (one a page opened).
        const bool windows = engine_windows_on();
        bool opened_by_page;
        {
          std::lock_guard lock(state->mutex);
          opened_by_page = state->initial_url.empty();
        }
        if (opened_by_page) {
          if (windows && state->popup)
            find_popup_window(state);
          else if (windows)
            find_page_window(state, [state] {
              send_to_page(state, "Runtime.evaluate", {{"expression", "document.title = ''"}});
            });
          // A popup's page may have started loading before it could be watched.
          io_loop().post(std::make_shared<FunctionTask>([state] { catch_up_first_load(state); }),
                         std::chrono::milliseconds(500));
          return;
        }
        auto navigate = [state] {
          std::lock_guard sending(state->load_sending);
          std::string url;
          {
            std::lock_guard lock(state->mutex);
            state->next_transition = TransitionType::explicit_;
            state->first_load_sent = true;
            url = state->initial_url;
          }
          // A blank page asked for in its place is the load itself.
          if (url == "about:blank")
            state->holding_initial_blank = false;
          send_to_page(state, "Page.navigate", {{"url", url}});
        };
        if (windows && state->window_known_by_start) {
          // The page leaves its start address, and its window the title it is known by, only
          // once the window is found.
          after_start_window_search(state, [state, pipe, session_id, navigate] {
            learn_engine_window_id(state);
            pipe->send("Runtime.evaluate", {{"expression", "0"}}, session_id,
                       [navigate](Result<json::Value>) { navigate(); });
          });
          return;
        }
        if (windows) {
          find_page_window(state, navigate);
          return;
        }
        pipe->send("Runtime.evaluate", {{"expression", "0"}}, session_id,
                   [navigate](Result<json::Value>) { navigate(); });
      });
}

namespace {

std::shared_ptr<BrowserState> new_state(std::shared_ptr<Client> client,
                                        std::shared_ptr<RequestContext> context,
                                        const WindowInfo& info,
                                        const BrowserSettings& settings,
                                        bool popup) {
  auto state = std::make_shared<BrowserState>();
  state->background_color =
      settings.background_color != 0 ? settings.background_color : default_background_color();
  state->id = g_next_browser_id++;
  state->popup = popup;
  state->client = std::move(client);
  state->context = context ? std::move(context) : RequestContext::get_global_context();
  state->browser_context_id = state->context ? state->context->browser_context_id() : "";
  state->initial_width = info.width;
  state->initial_height = info.height;
  // The browser's own view, inside the view the application gave.
  state->view = PageView::create(
      appkit::NSRect{static_cast<double>(info.x), static_cast<double>(info.y),
                     static_cast<double>(info.width), static_cast<double>(info.height)},
      state);
  state->view->set_hidden(info.hidden);
  if (info.parent_view)
    info.parent_view->add_subview(state->view);
  return state;
}

void on_attached(const json::Value& params) {
  const std::string session_id = json_string(params, "sessionId");
  const json::Value& info = params.contains("targetInfo") ? params["targetInfo"] : json::Value();
  const std::string target_id = info.is_object() ? json_string(info, "targetId") : "";
  if (session_id.empty() || target_id.empty())
    return;
  if (is_print_dialog_target(info)) {
    keep_print_dialog(target_id, session_id);
    return;
  }
  if (json_string(info, "type") != "page") {
    if (is_extension_worker(target_id)) {
      // Kept (the engine keeps the worker running while it is attached), and let run.
      if (auto pipe = connection())
        pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id, nullptr);
      return;
    }
    release_foreign_target(session_id);
    return;
  }
  std::shared_ptr<BrowserState> mine;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.awaiting_attach.find(target_id); it != r.awaiting_attach.end()) {
      mine = it->second;
      r.awaiting_attach.erase(it);
    }
  }
  if (mine) {
    start_session(mine, target_id, session_id);
    return;
  }
  if (engine_page_left_alone(info)) {
    release_foreign_target(session_id);
    return;
  }
  // Whatever it asks for waits until a browser takes it, or it goes.
  await_decision(target_id);
  const std::string opener_id = json_string(info, "openerId");
  if (auto opener = opener_id.empty() ? nullptr : browser_by_target(opener_id)) {
    offer_popup(opener, info, session_id);
    return;
  }
  // A page for a link opened elsewhere has no opener, and no address yet.
  if (opener_id.empty() && json_string(info, "url").empty()) {
    std::optional<LinkOpenRequest> link = take_link_open();
    if (link && !link->opener->is_closed()) {
      offer_popup(link->opener, info, session_id, link);
      return;
    }
  }
  // A page no browser of ours takes (a page's opening the engine made without the user, one the
  // engine or another client made) goes, once it cannot be one of ours still being made.
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.creations_in_flight > 0) {
      r.unclaimed[target_id] = session_id;
      return;
    }
  }
  refuse_target(target_id, session_id);
}

}  // namespace

namespace {

// How long after a page went without the browser asking the engine must still answer for the
// page to count as one that closed itself. An engine on its way out (a termination signal, a
// client's Browser.close) ends its pages first and answers a little longer, then stops answering
// some moments before its connection ends: those pages went with the engine, and their tabs stay.
constexpr auto kEngineStaysAfterUnaskedClose = std::chrono::seconds(1);

void tell_close(const std::shared_ptr<BrowserState>& state) {
  on_ui([state] {
    forget_page_window(*state);
    // Io-thread readers of the client stopped when the page left the registry, before this
    // task was posted.
    report_closed(state);
  });
}

// Tells the close of a page held until the engine's fate was known, unless it was told already.
void tell_unconfirmed_close(const std::shared_ptr<BrowserState>& state) {
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto held = std::find(r.unconfirmed_closes.begin(), r.unconfirmed_closes.end(), state);
    if (held == r.unconfirmed_closes.end())
      return;
    r.unconfirmed_closes.erase(held);
  }
  tell_close(state);
}

void tell_every_unconfirmed_close() {
  std::vector<std::shared_ptr<BrowserState>> held;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    held.swap(r.unconfirmed_closes);
  }
  for (const auto& state : held)
    tell_close(state);
}

bool close_unconfirmed(const std::shared_ptr<BrowserState>& state) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return std::find(r.unconfirmed_closes.begin(), r.unconfirmed_closes.end(), state) !=
         r.unconfirmed_closes.end();
}

// The page went without the browser asking: its close is told once the engine answers a question
// asked a while later (it stays), or as soon as the engine is known to be gone (the close then
// reaches the browser while the engine is lost). Io thread.
void confirm_close_once_engine_stays(const std::shared_ptr<BrowserState>& state) {
  auto pipe = connection();
  if (!pipe || pipe->ending()) {
    tell_close(state);
    return;
  }
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.unconfirmed_closes.push_back(state);
  }
  io_loop().post(std::make_shared<FunctionTask>([state] {
                   // Told meanwhile, with the engine's loss.
                   if (!close_unconfirmed(state))
                     return;
                   auto pipe = connection();
                   if (!pipe) {
                     tell_unconfirmed_close(state);
                     return;
                   }
                   // Answered, the engine stays; a connection that ends answers with an error,
                   // once the engine is known to be lost.
                   pipe->send("Browser.getVersion", json::Value::object(), {},
                              [state](Result<json::Value>) { tell_unconfirmed_close(state); });
                 }),
                 kEngineStaysAfterUnaskedClose);
}

}  // namespace

void on_target_gone(const std::shared_ptr<BrowserState>& state) {
  bool asked = false;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed)
      return;
    state->closed = true;
    asked = state->close_asked;
  }
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.by_target.erase(state->target());
    r.by_session.erase(state->session());
  }
  forget_frames_of(*state);
  if (asked)
    tell_close(state);
  else
    confirm_close_once_engine_stays(state);
}

std::shared_ptr<BrowserState> new_browser_state(std::shared_ptr<Client> client,
                                                std::shared_ptr<RequestContext> context,
                                                const WindowInfo& info,
                                                const BrowserSettings& settings,
                                                bool popup) {
  return new_state(std::move(client), std::move(context), info, settings, popup);
}

void on_ui(std::function<void()> body) {
  ui_loop().post(std::make_shared<FunctionTask>(std::move(body)), std::chrono::milliseconds(0));
}

void send_to_page(const std::shared_ptr<BrowserState>& state,
                  const std::string& method,
                  json::Value params,
                  std::function<void(Result<json::Value>)> on_reply) {
  auto pipe = connection();
  const std::string session = state ? state->session() : std::string();
  if (!pipe || session.empty() || state->is_closed()) {
    if (on_reply)
      on_reply(Error(method + ": the browser is closed"));
    return;
  }
  pipe->send(method, std::move(params), session, std::move(on_reply));
}

std::shared_ptr<BrowserState> browser_by_target(const std::string& target_id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.by_target.find(target_id);
  return it == r.by_target.end() ? nullptr : it->second;
}

std::shared_ptr<BrowserState> browser_by_session(const std::string& session_id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.by_session.find(session_id);
  return it == r.by_session.end() ? nullptr : it->second;
}

void report_closed(const std::shared_ptr<BrowserState>& state) {
  auto browser = browser_handle(state);
  auto handler = state->client ? state->client->get_life_span_handler() : nullptr;
  if (handler)
    handler->do_close(browser);
  if (state->view)
    state->view->remove_from_superview();
  if (handler)
    handler->on_before_close(browser);
  // A client keeps its browsers and each browser its client: the close report is the last call
  // the client gets, so the cycle is broken here.
  state->client.reset();
}

std::shared_ptr<Browser> browser_handle(const std::shared_ptr<BrowserState>& state) {
  return std::make_shared<Browser>(state);
}

std::shared_ptr<Browser> browser_handle(const std::shared_ptr<BrowserState>& state,
                                        std::uint64_t navigation_id) {
  return std::make_shared<Browser>(state, navigation_id);
}

std::uint64_t current_navigation(const BrowserState& state) {
  std::lock_guard lock(state.mutex);
  return state.navigation;
}

std::uint64_t begin_document(BrowserState& state) {
  // Shared by every browser, so a tab that gets a new browser never sees a number again.
  static std::atomic<std::uint64_t> last_navigation{0};
  std::lock_guard lock(state.mutex);
  state.navigation = ++last_navigation;
  state.title.reset();
  state.document_is_pdf = false;
  return state.navigation;
}

std::shared_ptr<Frame> main_frame_handle(const std::shared_ptr<BrowserState>& state) {
  return std::make_shared<Frame>(state, state->target(), true);
}

void set_viewport(const std::shared_ptr<BrowserState>& state, int width, int height) {
  {
    std::lock_guard lock(state->mutex);
    state->viewport_width = width;
    state->viewport_height = height;
  }
  apply_viewport(state);
}

void set_zoom(const std::shared_ptr<BrowserState>& state, double level) {
  {
    std::lock_guard lock(state->mutex);
    state->zoom_level = level;
  }
  apply_viewport(state);
}

void on_engine_started(DevToolsPipe& pipe) {
  // The engine opens a blank page of its own at start; the application's first browser is the
  // first page.
  if (auto targets = pipe.call("Target.getTargets", json::Value::object()); targets) {
    for (const auto& info : (*targets).value("targetInfos", json::Value::array()))
      if (json_string(info, "type") == "page")
        (void)pipe.call("Target.closeTarget", {{"targetId", json_string(info, "targetId")}});
  }
  hold_documents(pipe);
  (void)pipe.call("Target.setDiscoverTargets", {{"discover", true}});
  (void)pipe.call("Target.setAutoAttach",
                  {{"autoAttach", true},
                   {"waitForDebuggerOnStart", true},
                   {"flatten", true},
                   {"filter", json::Value::array({{{"type", "page"}, {"exclude", false}}})}});
  start_permissions("");
  start_downloads("");
}

void on_engine_event(const DevToolsEvent& event) {
  if (on_extension_worker_event(event))
    return;
  if (!event.session_id.empty()) {
    if (auto state = browser_by_session(event.session_id)) {
      if (!on_frame_target_event(state, event))
        on_page_event(state, event);
    } else if (!on_admission_event(event)) {
      (void)on_frame_session_event(event);
    }
    return;
  }
  if (on_admission_event(event))
    return;
  const auto& p = event.params;
  if (event.method == "Target.attachedToTarget") {
    on_attached(p);
  } else if (event.method == "Target.detachedFromTarget") {
    if (auto state = browser_by_session(json_string(p, "sessionId")))
      on_target_gone(state);
    else
      forget_print_dialog(json_string(p, "sessionId"));
  } else if (event.method == "Target.targetDestroyed") {
    forget_target(json_string(p, "targetId"));
    if (auto state = browser_by_target(json_string(p, "targetId")))
      on_target_gone(state);
    else
      forget_print_dialog(json_string(p, "targetId"));
  } else if (event.method == "Target.targetCreated" || event.method == "Target.targetInfoChanged") {
    notice_print_dialog(p.value("targetInfo", json::Value()));
    on_page_target_info(p.value("targetInfo", json::Value()));
  } else if (event.method == "Browser.downloadWillBegin") {
    handle_download_will_begin(p);
  } else if (event.method == "Browser.downloadProgress") {
    handle_download_progress(p);
  }
}

std::vector<std::shared_ptr<BrowserState>> open_browsers() {
  std::vector<std::shared_ptr<BrowserState>> open;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [target, state] : r.by_target)
    open.push_back(state);
  return open;
}

std::string page_session_in_context(const std::string& browser_context_id) {
  for (const auto& state : open_browsers()) {
    if (state->browser_context_id != browser_context_id || state->is_closed())
      continue;
    if (std::string session = state->session(); !session.empty())
      return session;
  }
  return {};
}

void on_engine_lost() {
  // The pages that went just before the engine did went with it: told now, while it is lost.
  tell_every_unconfirmed_close();
  const auto open = open_browsers();
  for (auto& state : open)
    on_target_gone(state);
}

void on_engine_stopping(DevToolsPipe& pipe) {
  tell_every_unconfirmed_close();
  const auto open = open_browsers();
  for (auto& state : open) {
    {
      std::lock_guard lock(state->mutex);
      state->close_asked = true;
    }
    (void)pipe.call("Target.closeTarget", {{"targetId", state->target()}}, {},
                    std::chrono::seconds(2));
  }
  // The close reports of the browsers reach their handlers before the loop closes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline &&
         std::any_of(open.begin(), open.end(), [](auto& s) { return !s->is_closed(); }))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (auto& state : open)
    on_target_gone(state);
  ui_loop().run_due();
  forget_engine_pages();
}

void forget_engine_pages() {
  tell_every_unconfirmed_close();
  stop_downloads();
  clear_link_opens();
  forget_print_dialogs();
  forget_target_decisions();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.by_target.clear();
  r.by_session.clear();
  r.awaiting_attach.clear();
  r.unclaimed.clear();
  r.creations_in_flight = 0;
  ++r.engine_run;
}

namespace {

// The engine's answer to a createTarget of ours (the io thread): the page is claimed by its
// browser once both the answer and its attachment have come, in either order.
void on_target_created(const std::shared_ptr<BrowserState>& state,
                       std::uint64_t engine_run,
                       const Result<json::Value>& reply) {
  std::string session;
  const std::string target = reply ? json_string(*reply, "targetId") : "";
  bool engine_gone = false;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // An engine that stopped meanwhile took its counts with it; nothing of it is awaited.
    engine_gone = r.engine_run != engine_run;
    if (!engine_gone) {
      --r.creations_in_flight;
      if (!target.empty()) {
        if (auto it = r.unclaimed.find(target); it != r.unclaimed.end()) {
          session = it->second;
          r.unclaimed.erase(it);
        } else {
          r.awaiting_attach[target] = state;
        }
      }
    }
  }
  if (!session.empty())
    start_session(state, target, session);
  if (!engine_gone)
    refuse_unclaimed_if_idle();
  if (target.empty() || engine_gone) {
    // The engine refused the page, or is gone: the browser never comes.
    {
      std::lock_guard lock(state->mutex);
      state->closed = true;
    }
    on_ui([state] { state->windows_hold.reset(); });
  }
}

// A web page, or the developer tools' front end (whose window is known by its start address).
bool create_page(const WindowInfo& window_info,
                 std::shared_ptr<Client> client,
                 const std::string& url,
                 const BrowserSettings& settings,
                 std::shared_ptr<RequestContext> context,
                 bool devtools_front_end) {
  auto pipe = connection();
  if (!pipe)
    return false;
  auto state = new_state(std::move(client), std::move(context), window_info, settings, false);
  state->devtools_front_end = devtools_front_end;
  state->window_known_by_start = devtools_front_end && engine_windows_on();
  state->initial_url = url;
  state->holding_initial_blank = !url.empty() && url != "about:blank";
  // The blank start page stays in the engine's history; it is not one the user can go back to.
  state->history_base = state->holding_initial_blank ? 1 : 0;
  if (!state->holding_initial_blank)
    state->initial_url.clear();
  state->asked_for_blank = url == "about:blank";
  state->showing_start_blank = state->holding_initial_blank;
  json::Value params = {
      {"url", state->window_known_by_start ? start_address_for(*state) : "about:blank"}};
  if (state->window_known_by_start)
    find_window_by_start_address(state);
  if (!state->browser_context_id.empty())
    params["browserContextId"] = state->browser_context_id;
  if (window_info.hidden)
    params["background"] = true;
  if (engine_windows_on() && !devtools_front_end &&
      page_goes_into_shared_window(state->browser_context_id)) {
    // A tab of a window the engine has, made in the background: the window shows it once its
    // view is in sight.
    params["background"] = true;
    state->windows_hold = hold_windows_for_new_tab();
  } else if (engine_windows_on()) {
    // A window of its own, with no browser interface, out of sight until its view shows it.
    params["newWindow"] = true;
    params["windowState"] = "fullscreen";
    // Nor does it take the keyboard from the browser's window as it opens; should the window
    // manager give it the keyboard all the same, the keys typed meanwhile wait for it.
    if (!window_info.hidden) {
      params["focus"] = false;
      expect_page_window();
    }
    params["left"] = 16000;
    params["top"] = 16000;
    params["width"] = std::max(window_info.width, 200);
    params["height"] = std::max(window_info.height, 200);
  }
  std::uint64_t engine_run = 0;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ++r.creations_in_flight;
    engine_run = r.engine_run;
  }
  pipe->send("Target.createTarget", std::move(params), {},
             [state, engine_run](Result<json::Value> reply) {
               on_target_created(state, engine_run, reply);
             });
  return true;
}

}  // namespace

bool create_devtools_front_end(const WindowInfo& window_info,
                               std::shared_ptr<Client> client,
                               const std::string& url,
                               std::shared_ptr<RequestContext> context) {
  if (auto* engine = testing::TestEngine::current())
    return engine->on_create_browser(window_info, std::move(client), url, {}, std::move(context));
  return create_page(window_info, std::move(client), url, {}, std::move(context), true);
}

}  // namespace orbitnest::cef::detail

namespace orbitnest::cef {

using namespace detail;

bool BrowserHost::create_browser(const WindowInfo& window_info,
                                 std::shared_ptr<Client> client,
                                 const std::string& url,
                                 const BrowserSettings& settings,
                                 std::shared_ptr<RequestContext> context) {
  if (auto* engine = testing::TestEngine::current())
    return engine->on_create_browser(window_info, std::move(client), url, settings,
                                     std::move(context));
  return create_page(window_info, std::move(client), url, settings, std::move(context), false);
}

}  // namespace orbitnest::cef
