// Permission requests: the engine has no event for a page asking, so the page's permission
// APIs are wrapped by a script that asks the browser first; the client's permission handler
// decides, and its answer is given to the engine for that origin and context before the page's
// own call goes on. The script runs in the page's own world, where the page can replace
// anything: a question carries only what is asked, and the origin asking is the one the engine
// gave the execution context the question came from.
//
// The engine itself never asks: each context starts with every permission it could ask about
// set, for all origins, to "ask" (the five the browser asks about, so that a page sees it may
// ask) or "denied" (the rest); a call that goes around the wrappers (another world's prototype,
// a worker) finds the engine's answer there, which only the browser's answers change. These
// settings live in the engine's memory; its profile refuses the same questions
// (platform/cef/engine_preferences.h) should a context ever start without them.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/cef/browser_events.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/client.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/targets/page_script.h"

namespace orbitnest::cef::detail {

namespace {

std::atomic<std::uint64_t> g_next_prompt_id{1};

// The permissions the browser asks about, as the engine names them.
constexpr const char* kAskedByTheBrowser[] = {"geolocation", "notifications", "camera",
                                              "microphone", "clipboard-read"};
// Those the engine could ask about and the browser refuses.
constexpr const char* kRefusedByTheBrowser[] = {"midi",
                                                "display-capture",
                                                "storage-access",
                                                "top-level-storage-access",
                                                "window-management",
                                                "local-fonts",
                                                "idle-detection",
                                                "speaker-selection",
                                                "captured-surface-control",
                                                "local-network-access",
                                                "local-network",
                                                "loopback-network",
                                                "web-app-installation"};

// One question from the page, answered once; an unanswered one is denied when dropped.
struct PermissionQuestion {
  std::shared_ptr<BrowserState> state;
  int page_id = 0;
  // The execution context that asked, where the answer goes.
  int context_id = 0;
  std::string origin;
  std::vector<std::string> engine_names;  // "notifications", "camera", ...
  std::atomic<bool> answered{false};

  ~PermissionQuestion() { answer(false, false); }

  void answer(bool granted, bool remember) {
    if (answered.exchange(true))
      return;
    auto reply_to_page = [state = state, page_id = page_id, context_id = context_id, granted] {
      send_to_page(
          state, "Runtime.evaluate",
          {{"expression", "window.__obPermissionAnswer && __obPermissionAnswer(" +
                              std::to_string(page_id) + ", " + (granted ? "true" : "false") + ")"},
           {"contextId", context_id}});
    };
    auto pipe = connection();
    if (!remember || !pipe || engine_names.empty()) {
      reply_to_page();
      return;
    }
    // The page's call goes on only once the engine holds the answer.
    auto remaining = std::make_shared<std::atomic<int>>(static_cast<int>(engine_names.size()));
    for (const auto& name : engine_names) {
      json::Value params = {{"permission", {{"name", name}}},
                            {"setting", granted ? "granted" : "denied"},
                            {"origin", origin}};
      if (!state->browser_context_id.empty())
        params["browserContextId"] = state->browser_context_id;
      pipe->send("Browser.setPermission", std::move(params), {},
                 [remaining, reply_to_page](Result<json::Value>) {
                   if (--*remaining == 0)
                     reply_to_page();
                 });
    }
  }
};

class PromptCallback : public PermissionPromptCallback {
 public:
  explicit PromptCallback(std::shared_ptr<PermissionQuestion> question)
      : question_(std::move(question)) {}
  void cont(PermissionResult result) override {
    switch (result) {
      case PermissionResult::accept:
        question_->answer(true, true);
        break;
      case PermissionResult::deny:
        question_->answer(false, true);
        break;
      case PermissionResult::dismiss:
      case PermissionResult::ignore:
        question_->answer(false, false);
        break;
    }
  }

 private:
  std::shared_ptr<PermissionQuestion> question_;
};

class MediaCallback : public MediaAccessCallback {
 public:
  MediaCallback(std::shared_ptr<PermissionQuestion> question, std::uint32_t requested)
      : question_(std::move(question)), requested_(requested) {}
  // Granting less than was asked for refuses the request: the page's call wants all of it.
  void cont(std::uint32_t allowed) override {
    question_->answer((allowed & requested_) == requested_ && allowed != 0, true);
  }
  void cancel() override { question_->answer(false, false); }

 private:
  std::shared_ptr<PermissionQuestion> question_;
  std::uint32_t requested_;
};

// The origin a frame of the page may ask in: its own, when it has one and is the main frame's
// or the same as the main frame's (as the engine allows a frame of another origin no prompt of
// its own); empty otherwise.
std::string asking_origin(const BrowserState& state, int context_id) {
  auto asking = state.page_world_contexts.find(context_id);
  if (asking == state.page_world_contexts.end())
    return {};
  const std::string& origin = asking->second.origin;
  if (origin.empty() || origin == "null")
    return {};
  if (asking->second.main_frame)
    return origin;
  for (const auto& [id, context] : state.page_world_contexts)
    if (context.main_frame && context.origin == origin)
      return origin;
  return {};
}

// The contexts whose permissions were set, by the engine's name ("" for the global one).
std::mutex g_contexts_mutex;
std::set<std::string> g_contexts;

// Sends the starting answers of a context, in order before whatever is sent after.
void send_starting_answers(DevToolsPipe& pipe, const std::string& browser_context_id) {
  auto set = [&](json::Value permission, const char* setting) {
    json::Value params = {{"permission", std::move(permission)}, {"setting", setting}};
    if (!browser_context_id.empty())
      params["browserContextId"] = browser_context_id;
    pipe.send("Browser.setPermission", std::move(params), {}, nullptr);
  };
  for (const char* name : kAskedByTheBrowser)
    set({{"name", name}}, "prompt");
  for (const char* name : kRefusedByTheBrowser)
    set({{"name", name}}, "denied");
  set({{"name", "midi"}, {"sysex", true}}, "denied");
  set({{"name", "camera"}, {"panTiltZoom", true}}, "denied");
}

}  // namespace

void start_permissions(const std::string& browser_context_id) {
  {
    std::lock_guard lock(g_contexts_mutex);
    g_contexts.insert(browser_context_id);
  }
  // In order before any page of the context: the pipe delivers them first.
  if (auto pipe = connection())
    send_starting_answers(*pipe, browser_context_id);
}

void stop_permissions(const std::string& browser_context_id) {
  std::lock_guard lock(g_contexts_mutex);
  g_contexts.erase(browser_context_id);
}

void forget_permission_answers_of_every_context() {
  auto pipe = connection();
  if (!pipe)
    return;
  std::set<std::string> contexts;
  {
    std::lock_guard lock(g_contexts_mutex);
    contexts = g_contexts;
  }
  for (const std::string& context : contexts) {
    json::Value params = json::Value::object();
    if (!context.empty())
      params["browserContextId"] = context;
    pipe->send("Browser.resetPermissions", std::move(params), {}, nullptr);
    send_starting_answers(*pipe, context);
  }
}

void note_page_world_context(const std::shared_ptr<BrowserState>& state,
                             const json::Value& context) {
  if (!context.is_object() || !context.contains("auxData"))
    return;
  const json::Value& aux = context["auxData"];
  if (!aux.is_object() || !aux.value("isDefault", false))
    return;
  PageWorldContext page;
  page.origin = json_string(context, "origin");
  page.main_frame = json_string(aux, "frameId") == state->target();
  state->page_world_contexts[context.value("id", 0)] = std::move(page);
}

void forget_page_world_context(const std::shared_ptr<BrowserState>& state, int context_id) {
  state->page_world_contexts.erase(context_id);
}

void handle_permission_request(const std::shared_ptr<BrowserState>& state,
                               const json::Value& binding_call) {
  const json::Value request =
      json::parse_message(json_string(binding_call, "payload")).value_or(json::Value());
  if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer())
    return;
  auto question = std::make_shared<PermissionQuestion>();
  question->state = state;
  question->page_id = request["id"].get<int>();
  question->context_id = binding_call.value("executionContextId", 0);
  question->origin = asking_origin(*state, question->context_id);
  if (question->origin.empty())
    return;  // dropped: denied
  const std::string kind = json_string(request, "kind");

  if (kind.starts_with("media:")) {
    std::uint32_t bits = 0;
    const std::string devices = kind.substr(6);
    if (devices.find("microphone") != std::string::npos) {
      bits |= kMediaDeviceAudioCapture;
      question->engine_names.push_back("microphone");
    }
    if (devices.find("camera") != std::string::npos) {
      bits |= kMediaDeviceVideoCapture;
      question->engine_names.push_back("camera");
    }
    on_ui([state, question, bits] {
      auto handler = state->client ? state->client->get_permission_handler() : nullptr;
      auto callback = std::make_shared<MediaCallback>(question, bits);
      if (!handler ||
          !handler->on_request_media_access_permission(
              browser_handle(state), main_frame_handle(state), question->origin, bits, callback))
        callback->cancel();
    });
    return;
  }

  std::uint32_t bits = 0;
  if (kind == "notifications") {
    bits = kPermissionNotifications;
    question->engine_names = {"notifications"};
  } else if (kind == "geolocation") {
    bits = kPermissionGeolocation;
    question->engine_names = {"geolocation"};
  } else if (kind == "clipboard") {
    bits = kPermissionClipboard;
    question->engine_names = {"clipboard-read"};
  } else {
    return;  // dropped: denied
  }
  const std::uint64_t prompt_id = g_next_prompt_id++;
  on_ui([state, question, bits, prompt_id] {
    auto handler = state->client ? state->client->get_permission_handler() : nullptr;
    auto callback = std::make_shared<PromptCallback>(question);
    if (!handler || !handler->on_show_permission_prompt(browser_handle(state), prompt_id,
                                                        question->origin, bits, callback))
      callback->cont(PermissionResult::deny);
  });
}

}  // namespace orbitnest::cef::detail
