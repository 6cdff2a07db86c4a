// Frames of another site run in processes of their own and reach this layer as targets of their
// own, attached under their page's session. Their requests pause there, not on the page, so each
// such frame gets the page's request filter and sign-in questions, and the user's input in it
// counts as input in its page (a window the frame opens on the user's click is the user's); its
// other events stay out of the page's state.

#include <map>
#include <mutex>

#include "platform/cef/browser_events.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/targets/print_dialog.h"

namespace orbitnest::cef::detail {

namespace {

struct FrameSessions {
  std::mutex mutex;
  // The frame's session -> the page it belongs to.
  std::map<std::string, std::weak_ptr<BrowserState>, std::less<>> pages;
};

// Never destroyed: the reading thread may still deliver events while the process exits.
FrameSessions& frame_sessions() {
  static FrameSessions* instance = new FrameSessions;
  return *instance;
}

// In the layer's world of the frame: tells of the user's own key, button or touch, at most once a
// second, and hears none meanwhile (each key heard costs the frame's typing time).
constexpr const char* kFrameInputScript = R"JS((() => {
  if (typeof __obEngineReport !== 'function') return;
  const report = __obEngineReport;
  const types = ['mousedown', 'keydown', 'pointerdown', 'touchstart'];
  const hear = (on) => {
    for (const type of types) (on ? addEventListener : removeEventListener)(type, noted, true);
  };
  const noted = (event) => {
    if (!event.isTrusted) return;
    try { report('{"kind":"input"}'); } catch (e) {}
    hear(false);
    setTimeout(() => hear(true), 1000);
  };
  hear(true);
  // The frame asks for the print dialog (its own print()): the dialog that comes is its page's.
  addEventListener('beforeprint', () => { try { report('{"kind":"print"}'); } catch (e) {} });
})();)JS";

std::shared_ptr<BrowserState> page_of_frame(std::string_view session_id) {
  auto& f = frame_sessions();
  std::lock_guard lock(f.mutex);
  auto found = f.pages.find(session_id);
  return found == f.pages.end() ? nullptr : found->second.lock();
}

void on_frame_attached(const std::shared_ptr<BrowserState>& state, const json::Value& params) {
  const std::string session_id = json_string(params, "sessionId");
  const json::Value& info = params.contains("targetInfo") ? params["targetInfo"] : json::Value();
  auto pipe = connection();
  if (session_id.empty() || !pipe)
    return;
  if (json_string(info, "type") == "iframe" && !state->is_closed()) {
    {
      auto& f = frame_sessions();
      std::lock_guard lock(f.mutex);
      f.pages[session_id] = state;
    }
    watch_frames_of(*pipe, session_id);
    pipe->send("Fetch.enable", request_pause_params(), session_id, nullptr);
    // The layer's world, its binding and the windows the frame opens are told of only with
    // these on.
    pipe->send("Page.enable", json::Value::object(), session_id, nullptr);
    pipe->send("Runtime.enable", json::Value::object(), session_id, nullptr);
    pipe->send("Runtime.addBinding",
               {{"name", kEngineBinding}, {"executionContextName", kEngineWorld}}, session_id,
               nullptr);
    for (const char* source : {kFrameInputScript, page_link_script()}) {
      pipe->send("Page.addScriptToEvaluateOnNewDocument",
                 {{"source", source}, {"worldName", kEngineWorld}, {"runImmediately", true}},
                 session_id, nullptr);
    }
  }
  // Anything else attached here (workers) is only let go on.
  pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id, nullptr);
}

void on_frame_detached(const json::Value& params) {
  auto& f = frame_sessions();
  std::lock_guard lock(f.mutex);
  f.pages.erase(json_string(params, "sessionId"));
}

}  // namespace

json::Value request_pause_params() {
  return {{"patterns", json::Value::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})},
          {"handleAuthRequests", true}};
}

void watch_frames_of(DevToolsPipe& pipe, const std::string& session_id) {
  // The engine holds every worker the page starts until a debugger lets it go, attached or not:
  // its workers are attached too, only to be let go on at once.
  pipe.send("Target.setAutoAttach",
            {{"autoAttach", true},
             {"waitForDebuggerOnStart", true},
             {"flatten", true},
             {"filter", json::Value::array({{{"type", "iframe"}, {"exclude", false}},
                                            {{"type", "worker"}, {"exclude", false}}})}},
            session_id, nullptr);
}

bool on_frame_target_event(const std::shared_ptr<BrowserState>& state, const DevToolsEvent& event) {
  if (event.method == "Target.attachedToTarget") {
    on_frame_attached(state, event.params);
    return true;
  }
  if (event.method == "Target.detachedFromTarget") {
    on_frame_detached(event.params);
    return true;
  }
  return false;
}

bool on_frame_session_event(const DevToolsEvent& event) {
  auto state = page_of_frame(event.session_id);
  if (!state)
    return false;
  if (state->is_closed())
    return true;
  if (on_frame_target_event(state, event))
    return true;
  if (event.method == "Runtime.bindingCalled") {
    // Only the layer's world can reach the binding: the user's input, and the links the frame's
    // page would open elsewhere.
    if (json_string(event.params, "name") == kEngineBinding) {
      const auto report =
          json::parse_message(json_string(event.params, "payload")).value_or(json::Value());
      const std::string kind = report.is_object() ? json_string(report, "kind") : "";
      if (kind == "input")
        note_user_input(state);
      else if (kind == "print")
        note_page_printing(state);
      else if (kind == "open")
        on_page_link_open(state, report);
    }
  } else if (event.method == "Page.windowOpen") {
    // The window the frame opens is its page's popup.
    note_window_open(state, event.params);
  } else if (event.method == "Fetch.requestPaused") {
    handle_request_paused(state, event.params, event.received, event.session_id);
  } else if (event.method == "Fetch.authRequired") {
    handle_auth_required(state, event.params, event.session_id);
  }
  return true;
}

void forget_frames_of(const BrowserState& state) {
  auto& f = frame_sessions();
  std::lock_guard lock(f.mutex);
  std::erase_if(f.pages, [&](const auto& entry) {
    auto page = entry.second.lock();
    return !page || page.get() == &state;
  });
}

}  // namespace orbitnest::cef::detail
