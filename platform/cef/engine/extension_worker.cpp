#include "platform/cef/engine/extension_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_extension.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"

namespace orbitnest::cef::detail {

namespace {

// The engine starts the extension's worker a moment after it starts itself, later when busy;
// one started again for a call shows within milliseconds, and the call waits for it.
constexpr int kWorkerLookups = 1200;
constexpr std::chrono::milliseconds kWorkerLookupPause{25};

// The worker and the engine process it runs in (one of its own, some megabytes) are let go this
// long after the last call, and after the worker's start: calls one after another keep it, one
// now and then starts it again.
constexpr std::chrono::seconds kIdleBeforeStop{5};

struct WorkerCaller;

// A call of the extension's, sent with the worker's session once it is ready (an empty one when
// the worker does not run).
struct Waiting {
  std::weak_ptr<BrowserState> page;
  std::function<void(WorkerCaller&, const std::string& worker_session)> call;
};

// The extension's worker for the pages of one browser context ("" for the engine's profile): each private
// context runs a worker of the extension of its own, which alone finds the context's tabs.
struct WorkerCaller {
  std::mutex mutex;
  std::string context;
  // asleep: the worker was let go, and is started again for the next call.
  enum class Stage { idle, finding, ready, asleep, failed } stage = Stage::idle;
  // The engine whose worker was looked for: a new engine has a worker of its own.
  std::weak_ptr<DevToolsPipe> pipe;
  std::string worker_target;
  std::string worker_session;
  // The worker's registration, known once it was found: what starts it again.
  std::string scope;
  // The page session whose ServiceWorker domain was turned on to stop the worker, until the
  // engine tells the worker's version there.
  std::string stopping_session;
  // Calls sent and not answered yet; and a count of every call asked or answered, by which a
  // stop planned earlier sees that the worker was used since.
  int in_flight = 0;
  uint64_t activity = 0;
  std::vector<Waiting> waiting;
};

struct WorkerCallers {
  std::mutex mutex;
  // Never freed: the engine's answers may still come for a worker caller.
  std::map<std::string, WorkerCaller*> by_context;
};

WorkerCallers& worker_callers() {
  static auto* all = new WorkerCallers;
  return *all;
}

WorkerCaller& worker_caller(const std::string& context) {
  WorkerCallers& all = worker_callers();
  std::lock_guard lock(all.mutex);
  WorkerCaller*& z = all.by_context[context];
  if (!z) {
    z = new WorkerCaller;
    z->context = context;
  }
  return *z;
}

std::vector<WorkerCaller*> every_worker_caller() {
  WorkerCallers& all = worker_callers();
  std::lock_guard lock(all.mutex);
  std::vector<WorkerCaller*> every;
  for (const auto& [context, z] : all.by_context)
    every.push_back(z);
  return every;
}

void schedule_stop(WorkerCaller& z);

void report(const std::string& what) {
  std::fprintf(stderr, "orbitnest: the engine's extension did not answer: %s\n", what.c_str());
}

// A call sent to the worker was answered (or dropped): the worker may be let go a while later.
void done_with_call(WorkerCaller& z) {
  {
    std::lock_guard lock(z.mutex);
    z.in_flight = std::max(0, z.in_flight - 1);
    ++z.activity;
  }
  schedule_stop(z);
}

// The worker's target shows before its script has run: a call that comes too early is asked
// again a moment later.
constexpr int kEarlyCalls = 200;

// The extension is ready (or is not, for now): the calls asked meanwhile go out. A worker never
// found at the engine's start will not come; one that does not come back for a call is asked
// again for the next.
void settle(WorkerCaller& z, bool ready, const std::string& worker_session, const std::string& why) {
  std::vector<Waiting> waiting;
  {
    std::lock_guard lock(z.mutex);
    if (ready)
      z.stage = WorkerCaller::Stage::ready;
    else
      z.stage = z.scope.empty() ? WorkerCaller::Stage::failed : WorkerCaller::Stage::asleep;
    z.worker_session = worker_session;
    if (!ready)
      z.worker_target.clear();
    waiting = std::move(z.waiting);
    z.waiting.clear();
    if (ready)
      z.in_flight += static_cast<int>(waiting.size());
  }
  if (!ready) {
    report(why);
    for (const Waiting& w : waiting)
      w.call(z, {});
    return;
  }
  for (const Waiting& w : waiting)
    w.call(z, worker_session);
}

// The worker has done what it does at its start (the engine's download notices turned off)
// before it may be let go.
void await_worker_start(WorkerCaller& z,
                        const std::string& worker_session,
                        int early_calls_left = kEarlyCalls) {
  auto pipe = connection();
  if (!pipe)
    return;
  WorkerCaller* zp = &z;
  pipe->send(
      "Runtime.evaluate",
      {{"expression", "orbitnestStarted.then(() => 'ok')"},
       {"awaitPromise", true},
       {"returnByValue", true}},
      worker_session, [zp, worker_session, early_calls_left](Result<json::Value> reply) {
        if (reply && reply->contains("exceptionDetails") && early_calls_left > 0 &&
            (*reply)["exceptionDetails"].dump().find("ReferenceError") != std::string::npos) {
          io_loop().post(std::make_shared<FunctionTask>([zp, worker_session, early_calls_left] {
                           await_worker_start(*zp, worker_session, early_calls_left - 1);
                         }),
                         kWorkerLookupPause);
          return;
        }
        done_with_call(*zp);
      });
}

void find_worker(WorkerCaller& z, int lookups_left);

// Takes the worker found among the engine's targets (empty when there is none yet) for the
// caller's context.
void take_worker(WorkerCaller& z, int lookups_left, const std::string& worker, const std::string& scope) {
  WorkerCaller* zp = &z;
  const auto look_again = [zp, lookups_left](const std::string& why) {
    if (lookups_left <= 0)
      return settle(*zp, false, {}, why);
    io_loop().post(
        std::make_shared<FunctionTask>([zp, lookups_left] { find_worker(*zp, lookups_left - 1); }),
        kWorkerLookupPause);
  };
  if (worker.empty())
    return look_again("the engine did not start its extension's worker");
  {
    std::lock_guard lock(z.mutex);
    z.worker_target = worker;
    z.scope = scope;
    // Counted as a call in flight until the worker's start is done.
    ++z.in_flight;
  }
  auto pipe = connection();
  if (!pipe)
    return settle(z, false, {}, "the engine stopped");
  // While attached, the engine keeps the worker running. A worker that stopped between
  // the lookup and the attaching is looked for again.
  pipe->send("Target.attachToTarget", {{"targetId", worker}, {"flatten", true}}, {},
             [zp, look_again](Result<json::Value> attached) {
               const std::string session =
                   attached ? attached->value("sessionId", std::string()) : std::string();
               if (session.empty()) {
                 {
                   std::lock_guard lock(zp->mutex);
                   --zp->in_flight;
                 }
                 return look_again(attached ? "the extension's worker took no session"
                                            : attached.error().to_string());
               }
               settle(*zp, true, session, {});
               await_worker_start(*zp, session);
             });
}

void find_worker(WorkerCaller& z, int lookups_left) {
  auto pipe = connection();
  if (!pipe)
    return settle(z, false, {}, "the engine stopped");
  WorkerCaller* zp = &z;
  pipe->send("Target.getTargets", json::Value::object(), {},
             [zp, lookups_left](Result<json::Value> reply) {
               // Each worker of the extension runs in the context of its own; the engine's profile
               // has an id of its own there, which the private contexts the engine lists are not.
               std::vector<std::pair<std::string, std::string>> workers;  // target, context
               std::string scope;
               if (reply && reply->contains("targetInfos")) {
                 for (const json::Value& info : (*reply)["targetInfos"]) {
                   const std::string url = info.value("url", std::string());
                   if (info.value("type", std::string()) == "service_worker" &&
                       is_engine_extension_worker_url(url)) {
                     workers.emplace_back(info.value("targetId", std::string()),
                                          info.value("browserContextId", std::string()));
                     scope = engine_extension_scope(url);
                   }
                 }
               }
               if (!zp->context.empty()) {
                 for (const auto& [worker, context] : workers) {
                   if (context == zp->context)
                     return take_worker(*zp, lookups_left, worker, scope);
                 }
                 return take_worker(*zp, lookups_left, {}, {});
               }
               auto pipe = connection();
               if (!pipe)
                 return settle(*zp, false, {}, "the engine stopped");
               pipe->send(
                   "Target.getBrowserContexts", json::Value::object(), {},
                   [zp, lookups_left, workers, scope](Result<json::Value> contexts) {
                     std::vector<std::string> private_contexts;
                     if (contexts && contexts->contains("browserContextIds")) {
                       for (const json::Value& id : (*contexts)["browserContextIds"]) {
                         if (id.is_string())
                           private_contexts.push_back(id.get<std::string>());
                       }
                     }
                     for (const auto& [worker, context] : workers) {
                       if (std::ranges::find(private_contexts, context) == private_contexts.end())
                         return take_worker(*zp, lookups_left, worker, scope);
                     }
                     take_worker(*zp, lookups_left, {}, {});
                   });
             });
}

// Lets the worker go when nothing was asked of it since `activity`: detached, and stopped over
// the ServiceWorker domain of a page of the engine's profile (the worker's version is told there
// as the domain is turned on). Without such a page the engine stops it itself once it has been
// idle a while.
void stop_if_idle(WorkerCaller& z, uint64_t activity) {
  auto pipe = connection();
  if (!pipe)
    return;
  std::string worker_session;
  std::string page_session = page_session_in_context(z.context);
  {
    std::lock_guard lock(z.mutex);
    if (z.pipe.lock() != pipe || z.stage != WorkerCaller::Stage::ready || z.activity != activity ||
        z.in_flight > 0 || !z.waiting.empty())
      return;
    z.stage = WorkerCaller::Stage::asleep;
    worker_session = std::exchange(z.worker_session, {});
    z.worker_target.clear();
    z.stopping_session = page_session;
  }
  pipe->send("Target.detachFromTarget", {{"sessionId", worker_session}}, {}, nullptr);
  if (page_session.empty())
    return;
  WorkerCaller* zp = &z;
  pipe->send("ServiceWorker.enable", json::Value::object(), page_session,
             [zp, page_session](Result<json::Value> reply) {
               if (reply)
                 return;
               std::lock_guard lock(zp->mutex);
               if (zp->stopping_session == page_session)
                 zp->stopping_session.clear();
             });
}

void schedule_stop(WorkerCaller& z) {
  uint64_t activity = 0;
  {
    std::lock_guard lock(z.mutex);
    if (z.stage != WorkerCaller::Stage::ready || z.in_flight > 0)
      return;
    activity = z.activity;
  }
  WorkerCaller* zp = &z;
  io_loop().post(std::make_shared<FunctionTask>([zp, activity] { stop_if_idle(*zp, activity); }),
                 std::chrono::duration_cast<std::chrono::milliseconds>(kIdleBeforeStop));
}

// Starts the stopped worker again over the ServiceWorker domain of a page session, then finds it
// as at the engine's start.
void wake_worker(WorkerCaller& z, const std::string& page_session, const std::string& scope) {
  auto pipe = connection();
  if (!pipe)
    return settle(z, false, {}, "the engine stopped");
  if (page_session.empty() || scope.empty())
    return settle(z, false, {}, "no page to start the extension's worker from");
  WorkerCaller* zp = &z;
  pipe->send("ServiceWorker.enable", json::Value::object(), page_session,
             [zp, page_session, scope](Result<json::Value> enabled) {
               auto pipe = connection();
               if (!pipe)
                 return settle(*zp, false, {}, "the engine stopped");
               if (!enabled)
                 return settle(*zp, false, {}, enabled.error().to_string());
               pipe->send("ServiceWorker.startWorker", {{"scopeURL", scope}}, page_session,
                          [zp, page_session](Result<json::Value> started) {
                            if (auto pipe = connection())
                              pipe->send("ServiceWorker.disable", json::Value::object(),
                                         page_session, nullptr);
                            if (!started)
                              return settle(*zp, false, {}, started.error().to_string());
                            find_worker(*zp, kWorkerLookups);
                          });
             });
}

// With the worker caller's lock held: the running engine's worker is to be looked for, unless that is
// under way or done for this engine already. Gives whether the caller is to start the search.
bool begin_finding(WorkerCaller& z, const std::shared_ptr<DevToolsPipe>& pipe) {
  if (z.pipe.lock() != pipe) {
    z.pipe = pipe;
    z.stage = WorkerCaller::Stage::idle;
    z.worker_target.clear();
    z.worker_session.clear();
    z.scope.clear();
    z.stopping_session.clear();
    z.in_flight = 0;
    z.waiting.clear();
  }
  if (z.stage != WorkerCaller::Stage::idle)
    return false;
  z.stage = WorkerCaller::Stage::finding;
  return true;
}

void start_finding(WorkerCaller& z) {
  WorkerCaller* zp = &z;
  io_loop().post(std::make_shared<FunctionTask>([zp] { find_worker(*zp, kWorkerLookups); }),
                 std::chrono::milliseconds(0));
}

}  // namespace

void start_extension_worker() {
  auto pipe = connection();
  if (!pipe)
    return;
  WorkerCaller& z = worker_caller("");
  bool start = false;
  {
    std::lock_guard lock(z.mutex);
    start = begin_finding(z, pipe);
  }
  if (start)
    start_finding(z);
}

namespace {

// Sends what `waiting` asks of the extension with the worker of the page's context: at once when
// it runs, else once it is found or started again.
void with_worker(WorkerCaller& z,
                 const std::shared_ptr<BrowserState>& state,
                 const std::shared_ptr<DevToolsPipe>& pipe,
                 Waiting waiting) {
  std::string worker_session;
  bool start = false;
  bool wake = false;
  std::string scope;
  std::string cancelled_stop;
  bool failed = false;
  {
    std::lock_guard lock(z.mutex);
    ++z.activity;
    start = begin_finding(z, pipe);
    if (start && !z.context.empty()) {
      // A private context's worker starts with the context, and is let go by the engine when
      // idle: started from the page for its first call, as a worker let go is.
      start = false;
      z.stage = WorkerCaller::Stage::asleep;
      z.scope = fmt::format("chrome-extension://{}/", engine_extension_id());
    }
    switch (z.stage) {
      case WorkerCaller::Stage::ready:
        worker_session = z.worker_session;
        ++z.in_flight;
        break;
      case WorkerCaller::Stage::failed:
        failed = true;
        break;
      case WorkerCaller::Stage::asleep:
        z.stage = WorkerCaller::Stage::finding;
        wake = true;
        scope = z.scope;
        // A stop not yet sent is not sent: the worker is wanted again.
        cancelled_stop = std::exchange(z.stopping_session, {});
        z.waiting.push_back(std::move(waiting));
        break;
      case WorkerCaller::Stage::idle:
      case WorkerCaller::Stage::finding:
        z.waiting.push_back(std::move(waiting));
        break;
    }
  }
  if (failed)
    return waiting.call(z, {});
  if (!worker_session.empty())
    return waiting.call(z, worker_session);
  if (start)
    start_finding(z);
  if (wake) {
    if (!cancelled_stop.empty())
      pipe->send("ServiceWorker.disable", json::Value::object(), cancelled_stop, nullptr);
    // The worker runs in the page's context: started from a page of it.
    std::string page_session = state->session();
    if (page_session.empty())
      page_session = page_session_in_context(z.context);
    wake_worker(z, page_session, scope);
  }
}

// Evaluates `expression` in the worker (an empty session: there is none) and gives the string it
// resolves to; a worker lost under the call is found again once.
void send_call(WorkerCaller& z,
               const std::string& worker_session,
               std::weak_ptr<BrowserState> page,
               std::string expression,
               std::function<void(Result<std::string>)> reply,
               bool retried = false,
               int early_calls_left = kEarlyCalls) {
  auto pipe = connection();
  if (!pipe || worker_session.empty()) {
    if (!worker_session.empty())
      done_with_call(z);
    return reply(Error("the engine's extension does not run"));
  }
  WorkerCaller* zp = &z;
  pipe->send(
      "Runtime.evaluate",
      {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, worker_session,
      [zp, worker_session, page, expression, reply, retried,
       early_calls_left](Result<json::Value> answer) mutable {
        WorkerCaller& z = *zp;
        if (!answer) {
          {
            std::lock_guard lock(z.mutex);
            if (z.stage == WorkerCaller::Stage::ready && z.worker_session == worker_session) {
              z.stage = WorkerCaller::Stage::asleep;
              z.worker_session.clear();
              z.worker_target.clear();
            }
          }
          done_with_call(z);
          auto state = page.lock();
          if (retried || !state || state->is_closed())
            return reply(Error(answer.error().to_string()));
          auto pipe = connection();
          if (!pipe)
            return reply(Error("the engine stopped"));
          return with_worker(
              z, state, pipe,
              {.page = state,
               .call = [page, expression, reply](WorkerCaller& z, const std::string& session) {
                 send_call(z, session, page, expression, reply, true);
               }});
        }
        if (answer->contains("exceptionDetails")) {
          const std::string details = (*answer)["exceptionDetails"].dump();
          if (early_calls_left > 0 && details.find("ReferenceError") != std::string::npos) {
            io_loop().post(std::make_shared<FunctionTask>([zp, worker_session, page, expression,
                                                           reply, retried, early_calls_left] {
                             send_call(*zp, worker_session, page, expression, reply, retried,
                                       early_calls_left - 1);
                           }),
                           kWorkerLookupPause);
            return;
          }
          done_with_call(z);
          return reply(Error(details));
        }
        done_with_call(z);
        const json::Value& result =
            answer->contains("result") ? (*answer)["result"] : json::Value();
        reply(result.value("value", std::string()));
      });
}

}  // namespace

void call_engine_helper(const std::shared_ptr<BrowserState>& state,
                        std::string expression,
                        std::function<void(Result<std::string>)> reply) {
  auto pipe = connection();
  if (!pipe)
    return reply(Error("the engine stopped"));
  std::weak_ptr<BrowserState> page = state;
  with_worker(worker_caller(state->browser_context_id), state, pipe,
              {.page = state,
               .call = [page, expression = std::move(expression), reply = std::move(reply)](
                           WorkerCaller& z, const std::string& session) {
                 send_call(z, session, page, expression, reply);
               }});
}

bool is_extension_worker(const std::string& target_id) {
  if (target_id.empty())
    return false;
  for (WorkerCaller* z : every_worker_caller()) {
    std::lock_guard lock(z->mutex);
    if (target_id == z->worker_target)
      return true;
  }
  return false;
}

bool on_extension_worker_event(const DevToolsEvent& event) {
  if (!event.method.starts_with("ServiceWorker."))
    return false;
  // Only the stop turns the domain on; what it tells of other workers is of no use here.
  if (event.method != "ServiceWorker.workerVersionUpdated" || event.session_id.empty())
    return true;
  std::string version;
  bool ours = false;
  for (const json::Value& info : event.params.value("versions", json::Value::array())) {
    if (!is_engine_extension_worker_url(info.value("scriptURL", std::string())))
      continue;
    ours = true;
    if (info.value("runningStatus", std::string()) != "stopped")
      version = info.value("versionId", std::string());
  }
  if (!ours)
    return true;
  bool stopping = false;
  for (WorkerCaller* z : every_worker_caller()) {
    std::lock_guard lock(z->mutex);
    if (z->stopping_session == event.session_id && z->stage == WorkerCaller::Stage::asleep) {
      z->stopping_session.clear();
      stopping = true;
      break;
    }
  }
  if (!stopping)
    return true;
  auto pipe = connection();
  if (!pipe)
    return true;
  if (!version.empty())
    pipe->send("ServiceWorker.stopWorker", {{"versionId", version}}, event.session_id, nullptr);
  pipe->send("ServiceWorker.disable", json::Value::object(), event.session_id, nullptr);
  return true;
}

}  // namespace orbitnest::cef::detail
