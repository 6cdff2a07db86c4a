#pragma once

// How the files of the browser side of the engine layer reach each other: the target
// lifecycle, popups, page events, page dialogs and context menus. Internal to platform/cef.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"

namespace orbitnest::cef::detail {

inline std::string json_string(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Target lifecycle (browser_targets.cpp).
// Binds an attached page session to its browser and lets the page run.
void start_session(const std::shared_ptr<BrowserState>& state,
                   const std::string& target_id,
                   const std::string& session_id);
void on_target_gone(const std::shared_ptr<BrowserState>& state);

// Frames of other sites (frame_targets.cpp).
// What pauses a page's or frame's requests for the request filter.
json::Value request_pause_params();
// Asks the engine to attach the frames of other sites under that session, held until they run.
void watch_frames_of(DevToolsPipe& pipe, const std::string& session_id);
// A frame attached or detached under the page's session; false for other events.
bool on_frame_target_event(const std::shared_ptr<BrowserState>& state, const DevToolsEvent& event);
// An event of a frame's own session, given to its page's request filter; false when the session
// is no frame's.
bool on_frame_session_event(const DevToolsEvent& event);
void forget_frames_of(const BrowserState& state);

// Which of the engine's pages may load (target_admission.cpp). Documents any page asks for wait
// on the browser-wide session until their page is taken or refused.
void hold_documents(DevToolsPipe& pipe);
// A page of the engine's attached that no browser has taken yet: what it asks for waits. Io
// thread.
void await_decision(const std::string& target_id);
// A browser of ours took the page: what it asked for goes on. Any thread.
void admit_target(const std::string& target_id);
// Lets the paused page at `target_id` (attached as `session_id`) run only to close it: nothing it
// asks for is loaded. Any thread.
void refuse_target(const std::string& target_id, const std::string& session_id);
// A held document, or an event of a refused page's session; false for other events.
bool on_admission_event(const DevToolsEvent& event);
// The page went (its target was destroyed).
void forget_target(const std::string& target_id);
void forget_target_decisions();

// Popups (popups.cpp).
// A link the user asked to open elsewhere (a middle or modifier click), seen before the engine
// made its new page.
struct LinkOpenRequest {
  std::shared_ptr<BrowserState> opener;
  std::string url;
  WindowOpenDisposition disposition;
  std::chrono::steady_clock::time_point noted{};
  // Whether the user's own input in the page came shortly before: a page's script alone opens
  // nothing elsewhere.
  bool user_gesture = false;
};

PopupFeatures popup_features(const std::vector<std::string>& features);
// A page opened a new target: ask the opener's client on the UI thread, then keep the popup or
// close it. It stays paused until then.
void offer_popup(const std::shared_ptr<BrowserState>& opener,
                 const json::Value& target_info,
                 const std::string& session_id,
                 std::optional<LinkOpenRequest> link = std::nullopt);
// The oldest link the user opened that waits for its new page, if any; links the page opened
// on its own (the engine makes no page for them) and links waiting too long are dropped.
std::optional<LinkOpenRequest> take_link_open();
// In the layer's world of every frame: a click the page itself dispatched at a link with the
// keys or button that open it elsewhere (shift, control, the middle button) never reaches the
// engine, which would open a window or a page of its own for it; within the page's gesture, the
// script asks the browser to open the link instead, once per gesture.
const char* page_link_script();
// The script's ask: the client's request handler opens the link, when the user's own input came
// shortly before; else nothing opens.
void on_page_link_open(const std::shared_ptr<BrowserState>& state, const json::Value& report);
// The page's script saw the user's own key, button or touch in one of its frames.
void note_user_input(const std::shared_ptr<BrowserState>& state);
void clear_link_opens();
// Page.frameRequestedNavigation and Page.windowOpen, remembered until the new page attaches.
void note_link_open(const std::shared_ptr<BrowserState>& state, const json::Value& params);
void note_window_open(const std::shared_ptr<BrowserState>& state, const json::Value& params);

// Page events (page_events.cpp).
void on_page_event(const std::shared_ptr<BrowserState>& state, const DevToolsEvent& event);
// When nothing of a popup's first load was seen, what the page shows now is reported as its
// load, so the popup's owner learns its address.
void catch_up_first_load(const std::shared_ptr<BrowserState>& state);
// The engine's own record of a page changed (Target.targetInfoChanged): a PDF's viewer names
// its page there.
void on_page_target_info(const json::Value& target_info);

// Page dialogs (js_dialogs.cpp).
void on_dialog(const std::shared_ptr<BrowserState>& state, const json::Value& params);

// Context menus (context_menus.cpp): the page script's request for one.
void on_context_menu_report(const std::shared_ptr<BrowserState>& state, const json::Value& report);

template <typename Handler>
using HandlerGetter = std::shared_ptr<Handler> (Client::*)();

// Runs `call` with the client's handler of that kind on the UI thread, when there is one. The
// browser handle it gets speaks for the document shown when the report was made, so the
// handler can tell a report that the page has since outrun.
template <typename Handler, typename Call>
void to_handler(const std::shared_ptr<BrowserState>& state,
                HandlerGetter<Handler> getter,
                Call call) {
  const std::uint64_t navigation = current_navigation(*state);
  on_ui([state, getter, navigation, call = std::move(call)]() mutable {
    if (!state->client || state->is_closed())
      return;
    if (auto handler = ((*state->client).*getter)())
      call(*handler, browser_handle(state, navigation));
  });
}

}  // namespace orbitnest::cef::detail
