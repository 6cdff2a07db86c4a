// The browsers of the running engine: creating page targets, attaching to them (and to the
// popups their pages open), and turning each page's DevTools events into handler calls on the
// UI thread, in the order the events came.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/client.h"
#include "platform/cef/devtools_pipe.h"
#include "platform/cef/engine_state.h"
#include "platform/cef/page_script.h"
#include "platform/cef/page_view.h"
#include "platform/cef/request_context.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"
#include "platform/cef/testing/test_engine.h"

namespace orbitnest::cef::detail {

namespace {

// A link the user asked to open elsewhere (a middle or modifier click), seen before the engine
// made its new page.
struct LinkOpenRequest {
  // Shared ownership keeps the record alive while the request waits, but the page may have closed
  // by then, so on_attached checks is_closed() before it uses the opener.
  std::shared_ptr<BrowserState> opener;
  std::string url;
  // Set from the event's disposition and handed on unchanged; a link is not judged by window
  // features as a window.open is.
  WindowOpenDisposition disposition;
};

// The shared lookup from engine ids to browsers, plus page creations that are half done. The
// createTarget reply and the attach event may come in either order: whichever is first leaves an
// entry in awaiting_attach or unclaimed, and the second takes it out and starts the session. The
// mutex is let go before handlers or start_session run, since they take it again.
struct Registry {
  std::mutex mutex;
  // Both maps own their records; on_target_gone must take a browser out of both, or its events
  // would still be routed and its record kept alive.
  std::map<std::string, std::shared_ptr<BrowserState>> by_target;
  std::map<std::string, std::shared_ptr<BrowserState>> by_session;
  // Targets our own createTarget made, by target id, until they are attached.
  std::map<std::string, std::shared_ptr<BrowserState>> awaiting_attach;
  // Attached targets whose createTarget reply has not come yet: target id -> session id.
  std::map<std::string, std::string> unclaimed;
  // createTarget calls sent and not yet answered. Above 0, an unknown page may turn out to be ours
  // and is kept in unclaimed instead of being released.
  int creations_in_flight = 0;
  // Links asked to open in a new page, oldest first, until the engine's page for them attaches.
  std::deque<LinkOpenRequest> link_opens;
};

// Never destroyed: the engine may still be shut down from a static destructor at exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// Counting from 1 keeps every given id apart from the 0 a fresh record holds. Atomic, because no
// lock is held when a number is drawn.
std::atomic<int> g_next_browser_id{1};
// Numbers the offers made to clients, refused ones included; it is unrelated to the browser id a
// kept popup gets.
std::atomic<int> g_next_popup_id{1};

// Lets a plain function go to the task loops, which take Task objects. Whatever the function
// captured lives as long as the task.
struct FunctionTask : Task {
  explicit FunctionTask(std::function<void()> f) : body(std::move(f)) {}
  void execute() override { body(); }
  std::function<void()> body;
};

// A missing key and a value of another type both give "", so callers treat an empty result as "not
// there".
std::string str(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Lets a target that nobody here owns (one another DevTools client made) run on unwatched.
void release_foreign_target(const std::string& session_id) {
  auto pipe = connection();
  if (!pipe)
    return;
  // Auto-attach starts pages paused, so the target is told to run before the session is given up.
  // The detach is a browser-wide command: it goes out on the empty session and names the page's
  // session in its parameters.
  pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id, nullptr);
  pipe->send("Target.detachFromTarget", {{"sessionId", session_id}}, {}, nullptr);
}

// Called after each createTarget reply. With two creations in flight, the first reply leaves the
// count at 1 and the kept sessions stay, since one may belong to the second; after the second
// reply, whatever is left belongs to nobody here and is released.
void release_unclaimed_if_idle() {
  // Collected under the lock and released after it, so that nothing is sent while the registry is
  // held.
  std::vector<std::string> sessions;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.creations_in_flight > 0)
      return;
    for (auto& [target, session] : r.unclaimed)
      sessions.push_back(session);
    r.unclaimed.clear();
  }
  for (auto& session : sessions)
    release_foreign_target(session);
}

// Reads size and zoom together and sends both, so a change of one can't undo the other. Level 0 is
// a factor of 1; at level 1 the factor is 1.2, and a 1200 by 600 view becomes a 1000 by 500 CSS
// viewport drawn at scale 1.2. Each side is kept at 1 or more however far the page is zoomed in.
void apply_viewport(const std::shared_ptr<BrowserState>& state) {
  int width, height;
  double zoom;
  {
    std::lock_guard lock(state->mutex);
    width = state->viewport_width;
    height = state->viewport_height;
    zoom = std::pow(1.2, state->zoom_level);
  }
  // A view with no size yet sends nothing; the next set_viewport with a real size comes through
  // here again.
  if (width <= 0 || height <= 0)
    return;
  // Zoom as the page sees it: a smaller CSS viewport drawn at a larger scale.
  send_to_page(state, "Emulation.setDeviceMetricsOverride",
               {{"width", std::max(1, static_cast<int>(std::lround(width / zoom)))},
                {"height", std::max(1, static_cast<int>(std::lround(height / zoom)))},
                {"deviceScaleFactor", zoom},
                {"mobile", false}});
}

// Declared early because start_session posts it, while its body needs the reporting functions
// further down.
void catch_up_first_load(const std::shared_ptr<BrowserState>& state);

// Binds an attached page session to its browser and lets the page run.
void start_session(const std::shared_ptr<BrowserState>& state,
                   const std::string& target_id,
                   const std::string& session_id) {
  {
    // The ids are stored before the registry learns of the browser, so an event routed by session
    // finds a record that send_to_page can already use.
    std::lock_guard lock(state->mutex);
    state->target_id = target_id;
    state->session_id = session_id;
    state->attached = true;
  }
  {
    // From here on the session's events reach on_page_event. The state's lock was released first,
    // so the two are not nested here.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.by_target[target_id] = state;
    r.by_session[session_id] = state;
  }
  // Posted before the page is let run, so the client hears of the browser ahead of its loads and
  // titles. It does not go through to_handler, which drops calls for a closed browser: one that
  // closes at once is still announced before its close is reported.
  on_ui([state] {
    if (auto handler = state->client ? state->client->get_life_span_handler() : nullptr)
      handler->on_after_created(browser_handle(state));
  });
  auto pipe = connection();
  if (!pipe)
    return;
  // Sent one after another without waiting: a paused page answers none of them until it runs.
  auto send = [&](const char* method, json::Value params) {
    // No reply callback: the order of sending is what matters here, and nothing below depends on
    // an answer.
    pipe->send(method, std::move(params), session_id, nullptr);
  };
  // The event domains are switched on while the page is still paused, so that the events of its
  // first load are not missed.
  send("Page.enable", json::Value::object());
  send("Page.setLifecycleEventsEnabled", {{"enabled", true}});
  send("Runtime.enable", json::Value::object());
  send("Network.enable", json::Value::object());
  // The binding is added before the script that reports through it, and both name the same world;
  // under different names the script would not find the binding.
  send("Runtime.addBinding", {{"name", kEngineBinding}, {"executionContextName", kEngineWorld}});
  send("Page.addScriptToEvaluateOnNewDocument",
       {{"source", engine_page_script()}, {"worldName", kEngineWorld}, {"runImmediately", true}});
  // No world is named here, unlike for the engine's binding, so this binding and its script live
  // in the page's own world.
  send("Runtime.addBinding", {{"name", kPermissionBinding}});
  send("Page.addScriptToEvaluateOnNewDocument",
       {{"source", permission_page_script()}, {"runImmediately", true}});
  // Pausing requests makes each one wait for an answer from this process, so it is turned on only
  // for a client with a request handler. This is decided once, as the session starts.
  // handleAuthRequests brings the Fetch.authRequired events.
  if (state->client && state->client->get_request_handler())
    send("Fetch.enable",
         {{"patterns", json::Value::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})},
          {"handleAuthRequests", true}});
  {
    // Must come before apply_viewport, which reads these fields and sends nothing while they are
    // 0.
    std::lock_guard lock(state->mutex);
    state->viewport_width = state->initial_width;
    state->viewport_height = state->initial_height;
  }
  // Sent before the page runs, so that its first layout already has the view's size.
  apply_viewport(state);
  start_page_frames(state);
  // new_state has already put the default colour in place of 0, so a 0 here means that there is no
  // colour to set and the engine keeps its own.
  if (state->background_color != 0) {
    // Splits ARGB into what DevTools takes: colours from 0 to 255, alpha from 0 to 1. For example
    // 0x80FF0000 gives r 255, g 0, b 0 and a 128/255, about 0.5.
    const Color c = state->background_color;
    send("Emulation.setDefaultBackgroundColorOverride",
         {{"color",
           {{"r", (c >> 16) & 0xFF},
            {"g", (c >> 8) & 0xFF},
            {"b", c & 0xFF},
            {"a", static_cast<double>((c >> 24) & 0xFF) / 255.0}}}});
  }
  // A page of ours starts blank and loads its address once it runs with every event of the
  // load reported.
  pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id,
             [state, pipe, session_id](Result<json::Value>) {
               // Empty for popups, whose address the engine loads by itself, and for browsers
               // asked to show a blank page. There is nothing to navigate to, only a first load
               // that may have been missed.
               if (state->initial_url.empty()) {
                 // A popup's page may have started loading before it could be watched.
                 io_loop().post(
                     std::make_shared<FunctionTask>([state] { catch_up_first_load(state); }),
                     std::chrono::milliseconds(500));
                 return;
               }
               // A round trip with an expression that does nothing: its reply shows that the page
               // is running and answering scripts, and only then is the address sent.
               pipe->send("Runtime.evaluate", {{"expression", "0"}}, session_id,
                          [state](Result<json::Value>) {
                            {
                              // Marks the coming commit as asked for by the application;
                              // Page.frameNavigated uses the value up and sets it back to link.
                              // The braces matter: send_to_page locks this same mutex to read the
                              // session, so holding it across the call would deadlock.
                              std::lock_guard lock(state->mutex);
                              state->next_transition = TransitionType::explicit_;
                            }
                            send_to_page(state, "Page.navigate", {{"url", state->initial_url}});
                          });
             });
}

// Builds the record and its view for create_browser and offer_popup alike. There is no page behind
// it until start_session binds one, so until then send_to_page refuses commands for it. It touches
// views, so it belongs on the UI thread.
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
  // No context means the global one. This must come before the next line, which takes the browser
  // context id from whatever was chosen.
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

// Turns window.open features, each "name=value" or a bare name, into a size, a position and the
// popup flag. For example "width=400", "popup=no", "left=10" gives width 400, x 10 and is_popup
// true, because a given size outweighs the "no". Unknown names are skipped, and of a repeated name
// the last one counts.
PopupFeatures popup_features(const std::vector<std::string>& features) {
  PopupFeatures result;
  for (const auto& feature : features) {
    const auto equals = feature.find('=');
    // Without an equals sign, find gives npos and substr takes the whole feature as the name; the
    // value is then empty.
    const std::string name = feature.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : feature.substr(equals + 1);
    // Text that does not start with a number reads as 0.
    auto number = [&] { return std::atoi(value.c_str()); };
    if (name == "width") {
      result.width = number();
      // The flag tells a given 0 from a width that was not mentioned; offer_popup falls back to
      // the opener's size only in the second case.
      result.width_set = true;
    } else if (name == "height") {
      result.height = number();
      result.height_set = true;
    } else if (name == "left" || name == "screenx") {
      result.x = number();
      result.x_set = true;
    } else if (name == "top" || name == "screeny") {
      result.y = number();
      result.y_set = true;
    } else if (name == "popup") {
      // A bare "popup" has an empty value, which is none of the three refusals, so it counts as
      // yes.
      result.is_popup = value != "0" && value != "false" && value != "no";
    }
  }
  // Checked after the loop so that the order of the features does not matter. A position alone
  // does not make a popup.
  if (result.width_set || result.height_set)
    result.is_popup = true;
  return result;
}

// A page opened a new target: ask the opener's client on the UI thread, then keep the popup or
// close it. It stays paused until then.
void close_paused_target(const std::string& target_id, const std::string& session_id) {
  // A paused page closed before it runs would hang its opener for good.
  if (auto pipe = connection()) {
    // The run command goes to the page's own session, the close to the browser-wide one with the
    // target named in its parameters. The order must stay.
    pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id, nullptr);
    pipe->send("Target.closeTarget", {{"targetId", target_id}}, {}, nullptr);
  }
}

// Gathers what is known of the new page here, then asks the client in a task on the UI thread. The
// page stays paused meanwhile, so each way out of that task must end in start_session or
// close_paused_target; a return without either would leave the page waiting.
void offer_popup(const std::shared_ptr<BrowserState>& opener,
                 const json::Value& target_info,
                 const std::string& session_id,
                 std::optional<LinkOpenRequest> link = std::nullopt) {
  const std::string target_id = str(target_info, "targetId");
  std::string url = str(target_info, "url");
  // A missing value counts as no access, and the client is then told that the popup has no script
  // access to its opener.
  const bool can_access_opener = target_info.value("canAccessOpener", false);
  WindowOpenRequest request;
  if (link) {
    // A link has no window name and no features; those stay empty, and its own disposition decides
    // how it opens.
    request.url = link->url;
    request.user_gesture = true;
  } else {
    std::lock_guard lock(opener->mutex);
    // Taken out as it is used, so that a later popup of the same opener does not inherit this
    // one's name, features and gesture.
    if (opener->last_window_open) {
      request = *opener->last_window_open;
      opener->last_window_open.reset();
    }
  }
  // The target often has no real address yet: if it says "about:blank" and the window.open call
  // named a page, the client is told of that page. An address the target already has wins, and
  // with neither the url stays as it was.
  if (url.empty() || url == "about:blank")
    url = request.url.empty() ? url : request.url;
  // Captures copies, since target_info belongs to an event that is over by the time the task runs.
  on_ui([opener, target_id, session_id, url, request, can_access_opener, link] {
    if (link) {
      // The request handler may open the link its own way; the engine's page then goes.
      auto handler = opener->client ? opener->client->get_request_handler() : nullptr;
      // Asked for links only, before on_before_popup. A true result means that the client has
      // dealt with the link, so no browser is made.
      if (handler && handler->on_open_urlfrom_tab(browser_handle(opener), main_frame_handle(opener),
                                                  url, link->disposition, true)) {
        close_paused_target(target_id, session_id);
        return;
      }
    }
    const int popup_id = g_next_popup_id++;
    PopupFeatures features = popup_features(request.features);
    const auto disposition = link                ? link->disposition
                             : features.is_popup ? WindowOpenDisposition::new_popup
                                                 : WindowOpenDisposition::new_foreground_tab;
    // These start as the popup's defaults: the opener's size where the features give none, and the
    // opener's client. They are passed to on_before_popup first and used for the new record after
    // it.
    WindowInfo info;
    info.width = features.width_set ? features.width : opener->initial_width;
    info.height = features.height_set ? features.height : opener->initial_height;
    std::shared_ptr<Client> client = opener->client;
    BrowserSettings settings;
    bool no_javascript_access = !can_access_opener;
    // A client without a life-span handler refuses nothing: the popup then opens with these
    // defaults.
    bool refused = false;
    if (auto handler = opener->client ? opener->client->get_life_span_handler() : nullptr)
      refused =
          handler->on_before_popup(browser_handle(opener), main_frame_handle(opener), popup_id, url,
                                   request.name, disposition, request.user_gesture, features, info,
                                   client, settings, no_javascript_access);
    if (refused) {
      close_paused_target(target_id, session_id);
      return;
    }
    // The popup shares its opener's request context. Its initial_url stays empty, so start_session
    // won't navigate it away from what the engine is loading.
    auto state = new_state(client, opener->context, info, settings, true);
    start_session(state, target_id, session_id);
  });
}

// Decides whose page has just attached. The tests run from certain to uncertain: a page we asked
// for, a popup of a known browser, a page for a queued link, one that may be ours with its reply
// still to come, and last a foreign one. Each case either takes the paused page on or lets it go.
void on_attached(const json::Value& params) {
  const std::string session_id = str(params, "sessionId");
  const json::Value& info = params.contains("targetInfo") ? params["targetInfo"] : json::Value();
  const std::string target_id = info.is_object() ? str(info, "targetId") : "";
  // Without both ids the target can be neither addressed nor registered.
  if (session_id.empty() || target_id.empty())
    return;
  // Targets that are not pages get no browser, but they may be paused too and so must be told to
  // run.
  if (str(info, "type") != "page") {
    release_foreign_target(session_id);
    return;
  }
  std::shared_ptr<BrowserState> mine;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // An entry here means that the createTarget reply came before this event. It is removed at
    // once, as a target is claimed a single time.
    if (auto it = r.awaiting_attach.find(target_id); it != r.awaiting_attach.end()) {
      mine = it->second;
      r.awaiting_attach.erase(it);
    }
  }
  // Done after the registry's lock is released, because start_session takes that lock itself.
  if (mine) {
    start_session(mine, target_id, session_id);
    return;
  }
  const std::string opener_id = str(info, "openerId");
  // An opener that has closed or was never ours is not found, and the page goes on to the tests
  // below.
  if (auto opener = opener_id.empty() ? nullptr : browser_by_target(opener_id)) {
    offer_popup(opener, info, session_id);
    return;
  }
  // A page for a link opened elsewhere has no opener, and no address yet.
  if (opener_id.empty() && str(info, "url").empty()) {
    std::optional<LinkOpenRequest> link;
    {
      auto& r = registry();
      std::lock_guard lock(r.mutex);
      if (!r.link_opens.empty()) {
        // Nothing in the event names the link, so requests are matched by order: the oldest one
        // goes with the next such page. It is used up even if its opener has closed, and the page
        // is then judged by the last tests.
        link = r.link_opens.front();
        r.link_opens.pop_front();
      }
    }
    if (link && !link->opener->is_closed()) {
      offer_popup(link->opener, info, session_id, link);
      return;
    }
  }
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The page may be one whose createTarget reply is still on its way. The reply looks it up by
    // target id; if none claims it, release_unclaimed_if_idle lets it go after the last reply.
    if (r.creations_in_flight > 0) {
      r.unclaimed[target_id] = session_id;
      return;
    }
  }
  release_foreign_target(session_id);
}

// The single way in which a started browser ends. Several events can tell of the same end, as can
// the loss or stop of the engine, so it must stand being called more than once.
void on_target_gone(const std::shared_ptr<BrowserState>& state) {
  {
    std::lock_guard lock(state->mutex);
    // The flag is tested and set under one lock, so the first caller goes on and later ones
    // return: the client gets one close report.
    if (state->closed)
      return;
    state->closed = true;
  }
  {
    // state->target() and state->session() lock the state while the registry is locked. Code that
    // needs both locks must keep to this order, registry first, or two threads could deadlock.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.by_target.erase(state->target());
    r.by_session.erase(state->session());
  }
  // Posted directly, because to_handler drops calls for a closed browser and closed is already
  // set.
  on_ui([state] {
    auto browser = browser_handle(state);
    // Fetched once and held, so that do_close and on_before_close reach the same handler, and it
    // lives through both.
    auto handler = state->client ? state->client->get_life_span_handler() : nullptr;
    if (handler)
      handler->do_close(browser);
    if (state->view)
      state->view->remove_from_superview();
    if (handler)
      handler->on_before_close(browser);
    // A client keeps its browsers and each browser its client: the close report is the last
    // call the client gets, so the cycle is broken here. Io-thread readers of the client stopped
    // when the page left the registry above, before this task was posted.
    state->client.reset();
  });
}

// The handler's type is deduced from the getter, as in &Client::get_load_handler, so one
// to_handler serves every kind and `call` receives the matching handler.
template <typename Handler>
using HandlerGetter = std::shared_ptr<Handler> (Client::*)();

// Runs `call` with the client's handler of that kind on the UI thread, when there is one.
template <typename Handler, typename Call>
void to_handler(const std::shared_ptr<BrowserState>& state,
                HandlerGetter<Handler> getter,
                Call call) {
  // `call` runs after the caller has returned, so it must capture copies and not references to
  // locals or to the event.
  on_ui([state, getter, call = std::move(call)]() mutable {
    // Checked when the task runs, not when it is posted: reports still queued when the browser
    // closes are dropped, and the client may have been let go by then.
    if (!state->client || state->is_closed())
      return;
    if (auto handler = ((*state->client).*getter)())
      call(*handler, browser_handle(state));
  });
}

// Takes the three values under one lock so that they belong together, and sends them as they are
// now, even if they change before the handler runs.
void report_loading_state(const std::shared_ptr<BrowserState>& state) {
  bool loading, back, forward;
  {
    std::lock_guard lock(state->mutex);
    loading = state->loading;
    back = state->can_go_back;
    forward = state->can_go_forward;
  }
  to_handler(state, &Client::get_load_handler,
             [loading, back, forward](LoadHandler& h, std::shared_ptr<Browser> b) {
               h.on_loading_state_change(b, loading, back, forward);
             });
}

// The values passed are fixed steps of a load, not measurements: 0.1 at its start, 0.5 when the
// document is parsed and 1.0 at its end.
void report_progress(const std::shared_ptr<BrowserState>& state, double progress) {
  to_handler(state, &Client::get_display_handler,
             [progress](DisplayHandler& h, std::shared_ptr<Browser> b) {
               h.on_loading_progress_change(b, progress);
             });
}

// Updates the flags without reporting them. When a load stops, the flags are asked for once more
// and then reported.
void refresh_history(const std::shared_ptr<BrowserState>& state) {
  send_to_page(state, "Page.getNavigationHistory", json::Value::object(),
               [state](Result<json::Value> reply) {
                 // With no usable reply the flags keep their last values.
                 if (!reply || !reply->is_object())
                   return;
                 const int index = reply->value("currentIndex", 0);
                 const int count =
                     reply->contains("entries") ? static_cast<int>((*reply)["entries"].size()) : 0;
                 std::lock_guard lock(state->mutex);
                 // With history_base 1 the entries are the blank page, then A, then B. On A the
                 // index is 1, and 1 > 1 is false, so there is no way back; on B it is 2, so there
                 // is. Forward needs an entry after the current one: on B, 2 + 1 < 3 is false.
                 state->can_go_back = index > state->history_base;
                 state->can_go_forward = index + 1 < count;
               });
}

// Several events may mark the end of one load, and they all come here. load_end_sent lets the
// first through; Page.frameStartedLoading clears it for the next load.
void send_load_end(const std::shared_ptr<BrowserState>& state) {
  int status;
  {
    std::lock_guard lock(state->mutex);
    // Before a commit there is no document whose load could end, and a failed load has been
    // reported through on_load_error instead.
    if (!state->committed || state->load_end_sent || state->failed)
      return;
    state->load_end_sent = true;
    // Still 0 when no response of the document was seen, as for a popup that is caught up late.
    status = state->main_status;
  }
  // Made after the lock is released, since main_frame_handle locks the state to read the target
  // id.
  auto frame = main_frame_handle(state);
  to_handler(state, &Client::get_load_handler,
             [frame, status](LoadHandler& h, std::shared_ptr<Browser> b) {
               h.on_load_end(b, frame, status);
             });
}

// When nothing of a popup's first load was seen, what the page shows now is reported as its
// load, so the popup's owner learns its address.
void catch_up_first_load(const std::shared_ptr<BrowserState>& state) {
  {
    // If the load's events were seen, they have reported it or still will, and a second report
    // would double it.
    std::lock_guard lock(state->mutex);
    if (state->committed || state->loading || state->closed)
      return;
  }
  send_to_page(state, "Runtime.evaluate",
               {{"expression", "[location.href, document.readyState]"}, {"returnByValue", true}},
               [state](Result<json::Value> reply) {
                 // Also the way out when the browser has closed: send_to_page then answers with an
                 // error.
                 if (!reply || !reply->contains("result") || !(*reply)["result"].contains("value"))
                   return;
                 const auto& value = (*reply)["result"]["value"];
                 if (!value.is_array() || value.size() != 2 || !value[0].is_string())
                   return;
                 const std::string url = value[0].get<std::string>();
                 const bool complete = value[1] == "complete";
                 // Still blank: there is no address to tell the owner of.
                 if (url.empty() || url == "about:blank")
                   return;
                 {
                   std::lock_guard lock(state->mutex);
                   // Asked again because load events may have come while the page was answering.
                   // Test and set share one lock, so the load is reported either from here or from
                   // those events.
                   if (state->committed || state->loading || state->closed)
                     return;
                   // Must be set before send_load_end below, which does nothing for a load that
                   // has not committed.
                   state->committed = true;
                   state->url = url;
                 }
                 auto frame = main_frame_handle(state);
                 to_handler(state, &Client::get_display_handler,
                            [frame, url](DisplayHandler& h, std::shared_ptr<Browser> b) {
                              h.on_address_change(b, frame, url);
                            });
                 to_handler(state, &Client::get_load_handler,
                            [frame](LoadHandler& h, std::shared_ptr<Browser> b) {
                              h.on_load_start(b, frame, TransitionType::link);
                            });
                 // A page still loading gets no load end here; its own load event brings it later,
                 // and finds committed already set.
                 if (complete)
                   send_load_end(state);
                 report_loading_state(state);
               });
}

LogSeverity console_level(const std::string& type) {
  if (type == "debug")
    return LogSeverity::verbose;
  if (type == "warning")
    return LogSeverity::warning;
  if (type == "error" || type == "assert")
    return LogSeverity::error;
  if (type == "log" || type == "info")
    return LogSeverity::info;
  // Types without a severity of their own, such as "table", end here.
  return LogSeverity::default_;
}

// Joins the arguments with single spaces, as a console shows them: console.log("n", 3, NaN)
// becomes "n 3 NaN". NaN has no JSON form and arrives as unserializableValue; objects sent without
// a value are shown by their description.
std::string console_text(const json::Value& args) {
  std::string text;
  for (const auto& arg : args) {
    if (!text.empty())
      text += ' ';
    // Strings are added bare, because dump() would put JSON quotes around them.
    if (auto value = arg.find("value"); value != arg.end())
      text += value->is_string() ? value->get<std::string>() : value->dump();
    else if (auto unserializable = arg.find("unserializableValue"); unserializable != arg.end())
      text += unserializable->get<std::string>();
    else
      text += str(arg, "description");
  }
  return text;
}

// There is no engine menu to show: the model becomes a toolkit menu popped up over the
// browser's view, and the chosen item's command id comes back; -1 when none was chosen.
int pop_up_context_menu(const MenuModel& model,
                     const ContextMenuParams& params,
                     appkit::NSView* view) {
  // A handler that leaves the model empty wants no menu, which counts as nothing chosen.
  if (model.get_count() == 0)
    return -1;
  auto menu = appkit::NSMenu::create("");
  for (const auto& item : model.items()) {
    // Negative ids stand for separators, so a real command can't be mistaken for the -1 that means
    // no choice.
    if (item.command_id < 0) {
      menu->add_item(appkit::NSMenuItem::separator_item());
      continue;
    }
    auto entry = appkit::NSMenuItem::create(item.label, std::nullopt, "");
    // The tag carries the command id through the toolkit menu and is read back from the chosen
    // item.
    entry->set_tag(item.command_id);
    entry->enabled = item.enabled;
    menu->add_item(entry);
  }
  menu->popup_location = {static_cast<double>(params.x), static_cast<double>(params.y)};
  menu->popup_view = view;
  try {
    // The chosen item is a plain pointer, so its tag is read while `menu` is still in scope.
    const appkit::NSMenuItem* chosen =
        appkit::NSApplication::shared().modal_script().run_menu(*menu);
    return chosen ? static_cast<int>(chosen->tag()) : -1;
  } catch (const appkit::UnscriptedModalError&) {
    return -1;  // nobody answered the menu: as if it was dismissed
  }
}

// Handles the reports of the layer's page script, told apart by "kind"; other kinds are ignored.
// Absent fields fall back to an empty string, 0 or false.
void on_engine_report(const std::shared_ptr<BrowserState>& state, const json::Value& report) {
  const std::string kind = str(report, "kind");
  if (kind == "title") {
    const std::string title = str(report, "title");
    {
      std::lock_guard lock(state->mutex);
      // Repeats of a title are dropped. The stored title is an optional, and one that holds
      // nothing differs even from "", so a first empty title is still reported.
      if (state->title == title)
        return;
      state->title = title;
    }
    to_handler(
        state, &Client::get_display_handler,
        [title](DisplayHandler& h, std::shared_ptr<Browser> b) { h.on_title_change(b, title); });
  } else if (kind == "icons") {
    std::vector<std::string> urls;
    if (report.contains("urls") && report["urls"].is_array())
      for (const auto& url : report["urls"])
        if (url.is_string())
          urls.push_back(url.get<std::string>());
    // An empty list is not passed on, so the client keeps the icons it has.
    if (urls.empty())
      return;
    to_handler(
        state, &Client::get_display_handler,
        [urls](DisplayHandler& h, std::shared_ptr<Browser> b) { h.on_favicon_urlchange(b, urls); });
  } else if (kind == "status") {
    const std::string text = str(report, "text");
    to_handler(
        state, &Client::get_display_handler,
        [text](DisplayHandler& h, std::shared_ptr<Browser> b) { h.on_status_message(b, text); });
  } else if (kind == "fullscreen") {
    const bool on = report.value("on", false);
    to_handler(state, &Client::get_display_handler,
               [on](DisplayHandler& h, std::shared_ptr<Browser> b) {
                 h.on_fullscreen_mode_change(b, on);
               });
  } else if (kind == "contextmenu") {
    ContextMenuParams params;
    params.x = report.value("x", 0);
    params.y = report.value("y", 0);
    params.link_url = str(report, "link");
    params.source_url = str(report, "source");
    params.selection_text = str(report, "selection");
    // The number becomes an enum value by cast, so it is first brought into 0 to 3: 7 turns into
    // 3, and -1 into 0.
    params.media_type =
        static_cast<ContextMenuMediaType>(std::clamp(report.value("media", 0), 0, 3));
    params.is_editable = report.value("editable", false);
    {
      // The address comes from the browser's record and not from the report.
      std::lock_guard lock(state->mutex);
      params.page_url = state->url;
    }
    auto frame = main_frame_handle(state);
    to_handler(state, &Client::get_context_menu_handler,
               [params, frame, state](ContextMenuHandler& h, std::shared_ptr<Browser> b) {
                 MenuModel model;
                 h.on_before_context_menu(b, frame, params, model);
                 // The client fills the model first, then the menu runs and its result is awaited
                 // inside this UI task. A dismissed menu gives -1, and no command is reported.
                 if (const int command = pop_up_context_menu(model, params, state->view.get());
                     command >= 0)
                   h.on_context_menu_command(b, frame, params, command, 0);
               });
  }
}

// The answer to one open dialog. The client may keep it and answer after its handler has returned;
// it holds the browser's record, so that is still possible later.
class DialogCallback : public JsDialogCallback {
 public:
  explicit DialogCallback(std::shared_ptr<BrowserState> state) : state_(std::move(state)) {}
  void cont(bool success, const std::string& user_input) override {
    // exchange hands false to the first caller alone, so the page gets one answer even if the
    // client answers and on_dialog's fallback follows.
    if (answered_.exchange(true))
      return;
    send_to_page(state_, "Page.handleJavaScriptDialog",
                 {{"accept", success}, {"promptText", user_input}});
  }

 private:
  std::shared_ptr<BrowserState> state_;
  std::atomic<bool> answered_{false};
};

// Asks the client on the UI thread and makes sure that the page gets an answer if the client takes
// no charge of the dialog. A client that returns true must call cont itself, now or later, since
// the page waits for it.
void on_dialog(const std::shared_ptr<BrowserState>& state, const json::Value& params) {
  const std::string type = str(params, "type");
  const std::string message = str(params, "message");
  const std::string origin = str(params, "url");
  const std::string default_prompt = str(params, "defaultPrompt");
  on_ui([state, type, message, origin, default_prompt] {
    auto callback = std::make_shared<DialogCallback>(state);
    auto handler = state->client ? state->client->get_jsdialog_handler() : nullptr;
    bool handled = false;
    if (handler && !state->is_closed()) {
      if (type == "beforeunload") {
        handled = handler->on_before_unload_dialog(browser_handle(state), message, false, callback);
      } else {
        // Any other type is treated as an alert.
        const JsDialogType kind = type == "confirm"  ? JsDialogType::confirm
                                  : type == "prompt" ? JsDialogType::prompt
                                                     : JsDialogType::alert;
        bool suppress = false;
        handled = handler->on_jsdialog(browser_handle(state), origin, kind, message, default_prompt,
                                       callback, suppress);
        // Suppressed without being handled: the dialog is answered "no" at once and marked
        // handled, which keeps the fallback below from accepting an alert.
        if (!handled && suppress)
          handled = (callback->cont(false, ""), true);
      }
    }
    // Unanswered, the page would stay blocked: an alert is closed, a question answered "no",
    // and a page being left is let go.
    if (!handled)
      callback->cont(type == "alert" || type == "beforeunload", "");
  });
}

// Turns one event of a page into changes of its record and handler calls. The record's guarded
// fields are changed in short locked blocks that end before a report is made, because the
// reporting functions lock the same mutex.
void on_page_event(const std::shared_ptr<BrowserState>& state, const DevToolsEvent& event) {
  const auto& p = event.params;
  const std::string& m = event.method;
  // The main frame's id is the same as the page's target id, so comparing an event's frameId with
  // it tells the main frame from the frames inside it.
  const std::string target = state->target();
  if (m == "Page.screencastFrame") {
    handle_page_frame(state, p);
    return;
  }
  // Lifted by the main frame starting towards an address other than about:blank; that event then
  // goes on through the tests below. Until then load events are swallowed, while others, such as
  // those of the network, pass.
  if (state->holding_initial_blank) {
    // The blank page a new browser starts with is no load of the application's.
    if (m == "Page.frameStartedNavigating" && str(p, "frameId") == target &&
        str(p, "url") != "about:blank")
      state->holding_initial_blank = false;
    else if (m.starts_with("Page.frame") || m == "Page.loadEventFired" ||
             m == "Page.domContentEventFired" || m == "Page.navigatedWithinDocument")
      return;
  }
  if (m == "Page.frameStartedLoading") {
    if (str(p, "frameId") != target)
      return;
    {
      // Starts the bookkeeping of a load afresh. Without this, a load after a finished or failed
      // one would not get its load end reported.
      std::lock_guard lock(state->mutex);
      state->loading = true;
      state->committed = false;
      state->load_end_sent = false;
      state->failed = false;
      state->main_status = 0;
    }
    report_loading_state(state);
    report_progress(state, 0.1);
  } else if (m == "Page.frameNavigated") {
    const json::Value& frame = p.contains("frame") ? p["frame"] : json::Value();
    // A frame with a parent is inside the page; its navigation changes neither the browser's
    // address nor its load.
    if (!frame.is_object() || frame.contains("parentId"))
      return;
    // The engine gives the fragment apart from the address, so the two are joined again: a page
    // address plus "#part".
    const std::string url = str(frame, "url") + str(frame, "urlFragment");
    // Asked for before the error-page test, as an error page also changes where the browser stands
    // in its history.
    refresh_history(state);
    if (url.starts_with("chrome-error://"))
      return;  // the engine's own error page: the failure was reported already
    TransitionType transition;
    {
      std::lock_guard lock(state->mutex);
      state->committed = true;
      state->url = url;
      // A restore is known by the event's own type and outranks the stored transition. The stored
      // one serves a single commit, then falls back to link, so a link followed later is not
      // reported as typed in.
      transition = str(p, "type") == "BackForwardCacheRestore" ? TransitionType::back_forward
                                                               : state->next_transition;
      state->next_transition = TransitionType::link;
    }
    auto frame_handle = main_frame_handle(state);
    to_handler(state, &Client::get_display_handler,
               [frame_handle, url](DisplayHandler& h, std::shared_ptr<Browser> b) {
                 h.on_address_change(b, frame_handle, url);
               });
    to_handler(state, &Client::get_load_handler,
               [frame_handle, transition](LoadHandler& h, std::shared_ptr<Browser> b) {
                 h.on_load_start(b, frame_handle, transition);
               });
    // A page restored from the back/forward cache is whole at once, and fires no load event.
    if (transition == TransitionType::back_forward && str(p, "type") == "BackForwardCacheRestore") {
      {
        // A restored page gets no network response to take a status from, so it is given 200. This
        // must come before send_load_end, which reads it.
        std::lock_guard lock(state->mutex);
        state->main_status = 200;
      }
      send_load_end(state);
    }
  } else if (m == "Page.navigatedWithinDocument") {
    if (str(p, "frameId") != target)
      return;
    const std::string url = str(p, "url");
    {
      // The document stays the same, so only the address and history change; no load start or end
      // is reported.
      std::lock_guard lock(state->mutex);
      state->url = url;
    }
    refresh_history(state);
    auto frame_handle = main_frame_handle(state);
    to_handler(state, &Client::get_display_handler,
               [frame_handle, url](DisplayHandler& h, std::shared_ptr<Browser> b) {
                 h.on_address_change(b, frame_handle, url);
               });
  } else if (m == "Page.domContentEventFired") {
    report_progress(state, 0.5);
  } else if (m == "Page.loadEventFired") {
    send_load_end(state);
  } else if (m == "Page.frameStoppedLoading") {
    if (str(p, "frameId") != target)
      return;
    // A page restored from the back/forward cache fires no load event: its load ends here.
    send_load_end(state);
    {
      // Cleared before the history is asked for, so that the final loading report says that the
      // load is over.
      std::lock_guard lock(state->mutex);
      state->loading = false;
    }
    report_progress(state, 1.0);
    // Reported once the history is known, so that back and forward are right.
    send_to_page(state, "Page.getNavigationHistory", json::Value::object(),
                 [state](Result<json::Value> reply) {
                   // If the history can't be read, the old flags stand, but the report below still
                   // goes out: the client must learn that loading has stopped.
                   if (reply && reply->is_object()) {
                     const int index = reply->value("currentIndex", 0);
                     const int count = reply->contains("entries")
                                           ? static_cast<int>((*reply)["entries"].size())
                                           : 0;
                     std::lock_guard lock(state->mutex);
                     state->can_go_back = index > state->history_base;
                     state->can_go_forward = index + 1 < count;
                   }
                   report_loading_state(state);
                 });
  } else if (m == "Network.requestWillBeSent") {
    // Remembers the main frame's document requests, so that responses and failures of images,
    // scripts and inner frames can be told apart from them. A redirect keeps its request id, so
    // the entry then holds the newest address.
    if (str(p, "type") == "Document" && str(p, "frameId") == target && p.contains("request"))
      state->document_requests[str(p, "requestId")] = str(p["request"], "url");
  } else if (m == "Network.responseReceived") {
    if (state->document_requests.contains(str(p, "requestId")) && p.contains("response")) {
      std::lock_guard lock(state->mutex);
      state->main_status = p["response"].value("status", 0);
    }
  } else if (m == "Network.loadingFinished") {
    // Finished requests are taken out, or the map would grow with each page visited.
    state->document_requests.erase(str(p, "requestId"));
  } else if (m == "Network.loadingFailed") {
    auto it = state->document_requests.find(str(p, "requestId"));
    // Not a document of the main frame: a failed image or script does not fail the page.
    if (it == state->document_requests.end())
      return;
    // Copied before the entry, and the iterator with it, is erased.
    const std::string failed_url = it->second;
    state->document_requests.erase(it);
    std::string text = str(p, "errorText");
    // Looked up from the full text, before the prefix is cut: "net::ERR_ABORTED" gives -3, and the
    // client is told "ERR_ABORTED".
    const int code = network_error_code(text);
    if (text.starts_with("net::"))
      text.erase(0, 5);
    {
      std::lock_guard lock(state->mutex);
      // Keeps send_load_end silent when the engine reports the end of this load, until another
      // load starts.
      state->failed = true;
    }
    auto frame_handle = main_frame_handle(state);
    to_handler(state, &Client::get_load_handler,
               [frame_handle, code, text, failed_url](LoadHandler& h, std::shared_ptr<Browser> b) {
                 h.on_load_error(b, frame_handle, code, text, failed_url);
               });
  } else if (m == "Runtime.executionContextCreated") {
    const json::Value& context = p.contains("context") ? p["context"] : json::Value();
    // Remembered so that console output of the layer's own script can be told from the page's.
    if (context.is_object() && str(context, "name") == kEngineWorld)
      state->engine_world_contexts.insert(context.value("id", 0));
  } else if (m == "Runtime.executionContextsCleared") {
    state->engine_world_contexts.clear();
  } else if (m == "Runtime.consoleAPICalled") {
    // The layer's own script is not the page: its output is kept from the client.
    if (state->engine_world_contexts.contains(p.value("executionContextId", 0)))
      return;
    const LogSeverity level = console_level(str(p, "type"));
    const std::string message = p.contains("args") ? console_text(p["args"]) : "";
    std::string source;
    int line = 0;
    if (p.contains("stackTrace") && p["stackTrace"].contains("callFrames") &&
        !p["stackTrace"]["callFrames"].empty()) {
      const auto& top = p["stackTrace"]["callFrames"][0];
      source = str(top, "url");
      // The engine counts lines from 0 and people from 1. Without a stack the line stays 0, which
      // no real line has.
      line = top.value("lineNumber", 0) + 1;
    }
    to_handler(state, &Client::get_display_handler,
               [level, message, source, line](DisplayHandler& h, std::shared_ptr<Browser> b) {
                 h.on_console_message(b, level, message, source, line);
               });
  } else if (m == "Runtime.bindingCalled") {
    const std::string name = str(p, "name");
    // The last argument turns exceptions off: a payload that is not JSON gives a value that is no
    // object, and is dropped below.
    json::Value report = json::Value::parse(str(p, "payload"), nullptr, false);
    if (!report.is_object())
      return;
    if (name == kEngineBinding)
      on_engine_report(state, report);
    else if (name == kPermissionBinding)
      handle_permission_request(state, report);
  } else if (m == "Page.javascriptDialogOpening") {
    on_dialog(state, p);
  } else if (m == "Page.frameRequestedNavigation") {
    const std::string disposition = str(p, "disposition");
    if (disposition != "newTab" && disposition != "newWindow")
      return;
    // This event arrives on the opener's session and the new page's attach on the browser-wide
    // one; the queue in the registry joins the two.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.link_opens.push_back({state, str(p, "url"),
                            disposition == "newWindow"
                                ? WindowOpenDisposition::new_window
                                : WindowOpenDisposition::new_background_tab});
    // Requests whose page never attaches would pile up, so the seventeenth pushes out the oldest.
    while (r.link_opens.size() > 16)
      r.link_opens.pop_front();
  } else if (m == "Page.windowOpen") {
    WindowOpenRequest request;
    request.url = str(p, "url");
    request.name = str(p, "windowName");
    request.user_gesture = p.value("userGesture", false);
    if (p.contains("windowFeatures"))
      for (const auto& feature : p["windowFeatures"])
        if (feature.is_string())
          request.features.push_back(feature.get<std::string>());
    std::lock_guard lock(state->mutex);
    // Waits for the new page to attach, where offer_popup takes it. A second window.open before
    // that replaces it.
    state->last_window_open = request;
  } else if (m == "Fetch.requestPaused") {
    handle_request_paused(state, p);
  } else if (m == "Fetch.authRequired") {
    handle_auth_required(state, p);
  } else if (m == "Inspector.detached" || m == "Inspector.targetCrashed") {
    // Detaching ends the browser; a crash leaves its record and registry entries as they are.
    if (m == "Inspector.detached")
      on_target_gone(state);
  }
}

}  // namespace

// The shared way in for the layer's other code, as new_state is private to this unit.
std::shared_ptr<BrowserState> new_browser_state(std::shared_ptr<Client> client,
                                                std::shared_ptr<RequestContext> context,
                                                const WindowInfo& info,
                                                const BrowserSettings& settings,
                                                bool popup) {
  return new_state(std::move(client), std::move(context), info, settings, popup);
}

int run_context_menu(const MenuModel& model, const ContextMenuParams& params, appkit::NSView* view) {
  return pop_up_context_menu(model, params, view);
}

// Posted without delay. `body` must own what it uses, because it outlives the caller's scope.
void on_ui(std::function<void()> body) {
  ui_loop().post(std::make_shared<FunctionTask>(std::move(body)), std::chrono::milliseconds(0));
}

// Must not be called with the state's mutex held, since session() and is_closed() lock it. When
// the page can't be reached, on_reply gets an error before this returns, on the caller's thread,
// so callers must be ready for it to run at once.
void send_to_page(const std::shared_ptr<BrowserState>& state,
                  const std::string& method,
                  json::Value params,
                  std::function<void(Result<json::Value>)> on_reply) {
  auto pipe = connection();
  const std::string session = state ? state->session() : std::string();
  // The order of the tests matters: a null state gives an empty session, so is_closed() is not
  // reached through it.
  if (!pipe || session.empty() || state->is_closed()) {
    if (on_reply)
      on_reply(Error(method + ": the browser is closed"));
    return;
  }
  pipe->send(method, std::move(params), session, std::move(on_reply));
}

// Null for an unknown or closed page. The caller gets its own share of the record, which stays
// valid after the lock is released.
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

// Each call makes a new handle, so two handles of one browser are different objects and their
// pointers can't be compared.
std::shared_ptr<Browser> browser_handle(const std::shared_ptr<BrowserState>& state) {
  return std::make_shared<Browser>(state);
}

// Uses the target id as the frame id, as the event handling does. It locks the state, so the
// caller must not hold that lock.
std::shared_ptr<Frame> main_frame_handle(const std::shared_ptr<BrowserState>& state) {
  return std::make_shared<Frame>(state, state->target(), true);
}

void set_viewport(const std::shared_ptr<BrowserState>& state, int width, int height) {
  {
    // The block ends the lock before apply_viewport, which takes it again.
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

// Order matters: the engine's own pages are closed before auto-attach is switched on, so they
// don't come in as attached targets. Auto-attach then pauses new pages until start_session has set
// them up, and flat sessions put the session id on each event, which on_engine_event routes by.
void on_engine_started(DevToolsPipe& pipe) {
  // The engine opens a blank page of its own at start; the application's first browser is the
  // first page.
  if (auto targets = pipe.call("Target.getTargets", json::Value::object()); targets) {
    for (const auto& info : (*targets).value("targetInfos", json::Value::array()))
      if (str(info, "type") == "page")
        (void)pipe.call("Target.closeTarget", {{"targetId", str(info, "targetId")}});
  }
  (void)pipe.call("Target.setDiscoverTargets", {{"discover", true}});
  (void)pipe.call("Target.setAutoAttach",
                  {{"autoAttach", true},
                   {"waitForDebuggerOnStart", true},
                   {"flatten", true},
                   {"filter", json::Value::array({{{"type", "page"}, {"exclude", false}}})}});
  start_downloads("");
}

void on_engine_event(const DevToolsEvent& event) {
  // Events with a session belong to a page, those without to the whole engine. A session that is
  // not registered, such as one released or already closed, has its events dropped.
  if (!event.session_id.empty()) {
    if (auto state = browser_by_session(event.session_id))
      on_page_event(state, event);
    return;
  }
  const auto& p = event.params;
  if (event.method == "Target.attachedToTarget") {
    on_attached(p);
  } else if (event.method == "Target.detachedFromTarget") {
    // A closing page may bring both this event and targetDestroyed; whichever comes second no
    // longer finds the browser.
    if (auto state = browser_by_session(str(p, "sessionId")))
      on_target_gone(state);
  } else if (event.method == "Target.targetDestroyed") {
    if (auto state = browser_by_target(str(p, "targetId")))
      on_target_gone(state);
  } else if (event.method == "Browser.downloadWillBegin") {
    handle_download_will_begin(p);
  } else if (event.method == "Browser.downloadProgress") {
    handle_download_progress(p);
  }
}

namespace {

// The browsers open now, taken out of the registry's lock so that handlers may call back in.
std::vector<std::shared_ptr<BrowserState>> open_browsers() {
  // The copies also let callers run on_target_gone over the list while it erases entries from the
  // registry.
  std::vector<std::shared_ptr<BrowserState>> open;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [target, state] : r.by_target)
    open.push_back(state);
  return open;
}

}  // namespace

// With the engine gone no page will report its own end, so each open browser is closed from here.
void on_engine_lost() {
  const auto open = open_browsers();
  for (auto& state : open)
    on_target_gone(state);
}

// Closes in stages: ask each page to close, wait for their reports, close by force what is left,
// run the handlers, and only then empty the registry.
void on_engine_stopping(DevToolsPipe& pipe) {
  const auto open = open_browsers();
  for (auto& state : open)
    (void)pipe.call("Target.closeTarget", {{"targetId", state->target()}}, {},
                    std::chrono::seconds(2));
  // The close reports of the browsers reach their handlers before the loop closes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Polls because the closed flags are set as events come in on another thread. It ends early once
  // all are closed, or after 3 seconds.
  while (std::chrono::steady_clock::now() < deadline &&
         std::any_of(open.begin(), open.end(), [](auto& s) { return !s->is_closed(); }))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Does nothing for browsers already closed; the rest get their close report here.
  for (auto& state : open)
    on_target_gone(state);
  // Runs the close tasks just posted. It comes before the registry is locked below, since a
  // handler may call back into functions that take that lock.
  ui_loop().run_due();
  stop_downloads();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.by_target.clear();
  r.by_session.clear();
  r.awaiting_attach.clear();
  r.unclaimed.clear();
  r.link_opens.clear();
  // Leaves nothing of this run behind: a count above 0 would make a later run hold foreign pages
  // as possibly its own.
  r.creations_in_flight = 0;
}

}  // namespace orbitnest::cef::detail

namespace orbitnest::cef {

using namespace detail;

// True means that the page was asked for, not that it exists: the client learns of it through
// on_after_created. With no engine connected it gives false, and no record or view is made.
bool BrowserHost::create_browser(const WindowInfo& window_info,
                                 std::shared_ptr<Client> client,
                                 const std::string& url,
                                 const BrowserSettings& settings,
                                 std::shared_ptr<RequestContext> context) {
  if (auto* engine = testing::TestEngine::current())
    return engine->on_create_browser(window_info, std::move(client), url, settings,
                                     std::move(context));
  auto pipe = connection();
  if (!pipe)
    return false;
  auto state = new_state(std::move(client), std::move(context), window_info, settings, false);
  state->initial_url = url;
  // A real address is loaded after the blank start page, whose own load events are then held back.
  // For an empty address or about:blank, the blank page is what was asked for, so its events
  // count.
  state->holding_initial_blank = !url.empty() && url != "about:blank";
  // The blank start page stays in the engine's history; it is not one the user can go back to.
  state->history_base = state->holding_initial_blank ? 1 : 0;
  // Clears "about:blank" too, so start_session sees an empty address and does not navigate a
  // second time.
  if (!state->holding_initial_blank)
    state->initial_url.clear();
  // The page starts blank whatever the address is, so that start_session can set it up before the
  // real load begins.
  json::Value params = {{"url", "about:blank"}};
  if (!state->browser_context_id.empty())
    params["browserContextId"] = state->browser_context_id;
  if (window_info.hidden)
    params["background"] = true;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Counted before the command is sent, because the page may attach before the reply comes, and
    // on_attached must then know to keep it.
    ++r.creations_in_flight;
  }
  pipe->send("Target.createTarget", std::move(params), {}, [state](Result<json::Value> reply) {
    std::string session;
    std::string target = reply ? str(*reply, "targetId") : "";
    {
      auto& r = registry();
      std::lock_guard lock(r.mutex);
      --r.creations_in_flight;
      if (!target.empty()) {
        // Already attached: the session kept by on_attached is taken over. Otherwise the record
        // waits in awaiting_attach for that event.
        if (auto it = r.unclaimed.find(target); it != r.unclaimed.end()) {
          session = it->second;
          r.unclaimed.erase(it);
        } else {
          r.awaiting_attach[target] = state;
        }
      }
    }
    // Outside the lock, which start_session takes itself, and before the release below, so that
    // our own page is claimed first.
    if (!session.empty())
      start_session(state, target, session);
    release_unclaimed_if_idle();
    if (target.empty()) {
      // The engine refused the page: the browser never comes.
      std::lock_guard lock(state->mutex);
      // Set directly and not through on_target_gone: the browser was never announced to its
      // client, so no close is reported either.
      state->closed = true;
    }
  });
  return true;
}

}  // namespace orbitnest::cef
