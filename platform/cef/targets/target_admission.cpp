// Which of the engine's pages may load: only those a browser of ours took. The engine starts
// some pages loading before this client has seen them (a link opened elsewhere), so every
// document any page asks for is held first, on the engine's browser-wide session, and goes on
// only for a page that is ours or no page at all (a frame inside one).
//
// A page no browser takes (one a page opened without the user, a link the application opened its
// own way, a page another client or the engine itself made) goes at once. It waits, paused, for
// this client; closed while paused it would hang its opener for good, so it is let run first,
// with every document it asks for failed: it goes as its first one is, or shortly after it runs
// when it asks for none.

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "platform/cef/browser_events.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"

namespace orbitnest::cef::detail {

namespace {

// How long a refused page that asked for nothing yet may still ask, before it goes: its first
// document is asked for within milliseconds of its running.
constexpr auto kLastRequestWait = std::chrono::milliseconds(300);

struct Undecided {
  // The documents it asked for meanwhile, held.
  std::vector<std::string> held;
};

struct Admission {
  std::mutex mutex;
  // Pages of the engine's not yet taken nor refused, by target.
  std::map<std::string, Undecided, std::less<>> undecided;
  // Refused pages still open: target by session, and the other way.
  std::map<std::string, std::string, std::less<>> refused_by_session;
  std::map<std::string, std::string, std::less<>> refused_by_target;
};

// Never destroyed: the reading thread may still deliver events while the process exits.
Admission& admission() {
  static auto* a = new Admission;
  return *a;
}

void go_on(DevToolsPipe& pipe, const std::string& request) {
  pipe.send("Fetch.continueRequest", {{"requestId", request}}, {}, nullptr);
}

void fail(DevToolsPipe& pipe, const std::string& request) {
  pipe.send("Fetch.failRequest", {{"requestId", request}, {"errorReason", "BlockedByClient"}}, {},
            nullptr);
}

void close_refused(const std::string& session) {
  std::string target;
  {
    auto& a = admission();
    std::lock_guard lock(a.mutex);
    auto it = a.refused_by_session.find(session);
    if (it == a.refused_by_session.end())
      return;
    target = it->second;
    a.refused_by_session.erase(it);
    a.refused_by_target.erase(target);
  }
  if (auto pipe = connection())
    pipe->send("Target.closeTarget", {{"targetId", target}}, {}, nullptr);
}

struct CloseTask : Task {
  explicit CloseTask(std::string s) : session(std::move(s)) {}
  void execute() override { close_refused(session); }
  std::string session;
};

}  // namespace

void hold_documents(DevToolsPipe& pipe) {
  (void)pipe.call(
      "Fetch.enable",
      {{"patterns", json::Value::array({{{"urlPattern", "*"},
                                          {"resourceType", "Document"},
                                          {"requestStage", "Request"}}})}});
}

void await_decision(const std::string& target_id) {
  auto& a = admission();
  std::lock_guard lock(a.mutex);
  a.undecided.try_emplace(target_id);
}

void admit_target(const std::string& target_id) {
  std::vector<std::string> held;
  {
    auto& a = admission();
    std::lock_guard lock(a.mutex);
    auto it = a.undecided.find(target_id);
    if (it == a.undecided.end())
      return;
    held = std::move(it->second.held);
    a.undecided.erase(it);
  }
  if (auto pipe = connection())
    for (const auto& request : held)
      go_on(*pipe, request);
}

void refuse_target(const std::string& target_id, const std::string& session_id) {
  auto pipe = connection();
  if (!pipe || target_id.empty() || session_id.empty())
    return;
  std::vector<std::string> held;
  {
    auto& a = admission();
    std::lock_guard lock(a.mutex);
    if (auto it = a.undecided.find(target_id); it != a.undecided.end()) {
      held = std::move(it->second.held);
      a.undecided.erase(it);
    }
    if (!a.refused_by_session.emplace(session_id, target_id).second)
      return;
    a.refused_by_target[target_id] = session_id;
  }
  for (const auto& request : held)
    fail(*pipe, request);
  // Gone as its first document is refused, if it asks for one before this.
  pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id,
             [session_id](Result<json::Value>) {
               io_loop().post(std::make_shared<CloseTask>(session_id), kLastRequestWait);
             });
  if (!held.empty())
    close_refused(session_id);
}

bool on_admission_event(const DevToolsEvent& event) {
  if (!event.session_id.empty()) {
    // A refused page's own events say nothing anyone needs.
    auto& a = admission();
    std::lock_guard lock(a.mutex);
    return a.refused_by_session.contains(event.session_id);
  }
  if (event.method != "Fetch.requestPaused")
    return false;
  auto pipe = connection();
  if (!pipe)
    return true;
  const std::string request = json_string(event.params, "requestId");
  // A main frame's document names its page's target as its frame.
  const std::string frame = json_string(event.params, "frameId");
  std::string refused_session;
  {
    auto& a = admission();
    std::lock_guard lock(a.mutex);
    if (auto it = a.undecided.find(frame); it != a.undecided.end()) {
      it->second.held.push_back(request);
      return true;
    }
    if (auto it = a.refused_by_target.find(frame); it != a.refused_by_target.end())
      refused_session = it->second;
  }
  if (refused_session.empty()) {
    go_on(*pipe, request);
    return true;
  }
  fail(*pipe, request);
  close_refused(refused_session);
  return true;
}

void forget_target(const std::string& target_id) {
  auto& a = admission();
  std::lock_guard lock(a.mutex);
  a.undecided.erase(target_id);
  if (auto it = a.refused_by_target.find(target_id); it != a.refused_by_target.end()) {
    a.refused_by_session.erase(it->second);
    a.refused_by_target.erase(it);
  }
}

void forget_target_decisions() {
  auto& a = admission();
  std::lock_guard lock(a.mutex);
  a.undecided.clear();
  a.refused_by_session.clear();
  a.refused_by_target.clear();
}

}  // namespace orbitnest::cef::detail
