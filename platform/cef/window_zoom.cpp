#include "platform/cef/window_zoom.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/cef/browser_state.h"
#include "platform/cef/devtools_pipe.h"
#include "platform/cef/engine_state.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"

namespace orbitnest::cef::detail {

namespace {

// The engine names each page by its DevTools target; its tabs API knows them by tab id, and the
// debugger API tells one from the other without attaching to anything. A zoom of the tab alone
// ("per-tab"): a page of the same site in another tab keeps its own.
// Calls run one after another, in the order they came: a zoom asked later is never overtaken by
// one asked before it.
constexpr const char* kWorkerScript = R"(
let orbitnestZoomQueue = Promise.resolve();
function orbitnestZoomPage(targetId, factor) {
  const run = orbitnestZoomQueue.then(() => orbitnestZoomNow(targetId, factor));
  orbitnestZoomQueue = run.catch(() => {});
  return run;
}
async function orbitnestZoomNow(targetId, factor) {
  const targets = await chrome.debugger.getTargets();
  const target = targets.find((t) => t.id === targetId);
  if (!target || target.tabId === undefined) return 'the page has no tab';
  await chrome.tabs.setZoomSettings(target.tabId, {mode: 'automatic', scope: 'per-tab'});
  if (Math.abs((await chrome.tabs.getZoom(target.tabId)) - factor) > 1e-6)
    await chrome.tabs.setZoom(target.tabId, factor);
  return 'ok';
}
)";

constexpr const char* kManifest = R"({
  "manifest_version": 3,
  "name": "orbitnest page zoom",
  "version": "1",
  "permissions": ["debugger"],
  "background": {"service_worker": "zoom.js"}
})";

// The extension's worker may take a moment to start after it is installed.
constexpr int kWorkerLookups = 100;
constexpr std::chrono::milliseconds kWorkerLookupPause{100};

struct Task_ : Task {
  explicit Task_(std::function<void()> f) : body(std::move(f)) {}
  void execute() override { body(); }
  std::function<void()> body;
};

struct Waiting {
  std::weak_ptr<BrowserState> page;
  double factor = 1;
  uint64_t ask = 0;
};

struct Zoomer {
  std::mutex mutex;
  std::filesystem::path folder;
  enum class Stage { idle, installing, ready, failed } stage = Stage::idle;
  // The engine the extension was installed in: a new engine needs it again.
  std::weak_ptr<DevToolsPipe> pipe;
  std::string worker_target;
  std::string worker_session;
  std::vector<Waiting> waiting;
  // The newest zoom asked of each page: an older one still on its way (waiting for the worker,
  // or asked again after a call that came too early) is dropped.
  std::map<std::weak_ptr<BrowserState>, uint64_t, std::owner_less<>> newest;
  uint64_t asks = 0;
};

Zoomer& zoomer() {
  static auto* z = new Zoomer;
  return *z;
}

bool is_newest(const std::shared_ptr<BrowserState>& page, uint64_t ask) {
  Zoomer& z = zoomer();
  std::lock_guard lock(z.mutex);
  auto it = z.newest.find(page);
  return it != z.newest.end() && it->second == ask;
}

void report(const std::string& what) {
  std::fprintf(stderr, "orbitnest: a page could not be zoomed in its window: %s\n", what.c_str());
}

Result<std::filesystem::path> write_extension() {
  std::filesystem::path folder;
  {
    std::lock_guard lock(zoomer().mutex);
    folder = zoomer().folder;
  }
  if (folder.empty())
    return Error("the engine's profile folder is not known");
  folder /= "orbitnest-page-zoom";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return Error(fmt::format("could not make {}: {}", folder.string(), error.message()));
  for (const auto& [name, text] : {std::pair{"manifest.json", kManifest},
                                   std::pair{"zoom.js", kWorkerScript}}) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
      return Error(fmt::format("could not write {}", (folder / name).string()));
  }
  return folder;
}

// The worker's target shows before its script has run: a call that comes too early is asked
// again a moment later.
constexpr int kEarlyCalls = 50;

void send_zoom(const std::string& worker_session, const std::shared_ptr<BrowserState>& page,
               double factor, uint64_t ask, int early_calls_left = kEarlyCalls) {
  auto pipe = connection();
  const std::string target = page->target();
  if (!pipe || target.empty() || page->is_closed() || !is_newest(page, ask))
    return;
  std::weak_ptr<BrowserState> weak = page;
  pipe->send(
      "Runtime.evaluate",
      {{"expression",
        fmt::format("orbitnestZoomPage({}, {})", json::Value(target).dump(), factor)},
       {"awaitPromise", true},
       {"returnByValue", true}},
      worker_session,
      [worker_session, weak, factor, ask, early_calls_left](Result<json::Value> reply) {
        if (!reply)
          return report(reply.error().to_string());
        if (reply->contains("exceptionDetails")) {
          const std::string details = (*reply)["exceptionDetails"].dump();
          if (early_calls_left > 0 && details.find("ReferenceError") != std::string::npos) {
            io_loop().post(std::make_shared<Task_>([worker_session, weak, factor, ask,
                                                    early_calls_left] {
                             if (auto page = weak.lock())
                               send_zoom(worker_session, page, factor, ask, early_calls_left - 1);
                           }),
                           kWorkerLookupPause);
            return;
          }
          return report(details);
        }
        const json::Value& result =
            reply->contains("result") ? (*reply)["result"] : json::Value();
        if (result.value("value", std::string()) != "ok")
          report(result.value("value", std::string("no answer")));
      });
}

// The extension is ready (or will never be): the zooms asked meanwhile go out.
void settle(bool ready, const std::string& worker_session, const std::string& why) {
  std::vector<Waiting> waiting;
  {
    Zoomer& z = zoomer();
    std::lock_guard lock(z.mutex);
    z.stage = ready ? Zoomer::Stage::ready : Zoomer::Stage::failed;
    z.worker_session = worker_session;
    waiting = std::move(z.waiting);
    z.waiting.clear();
  }
  if (!ready) {
    report(why);
    return;
  }
  for (const Waiting& w : waiting) {
    if (auto page = w.page.lock())
      send_zoom(worker_session, page, w.factor, w.ask);
  }
}

void find_worker(const std::string& extension_id, int lookups_left) {
  auto pipe = connection();
  if (!pipe)
    return settle(false, {}, "the engine stopped");
  pipe->send(
      "Target.getTargets", json::Value::object(), {},
      [extension_id, lookups_left](Result<json::Value> reply) {
        std::string worker;
        if (reply && reply->contains("targetInfos")) {
          const std::string prefix = fmt::format("chrome-extension://{}/", extension_id);
          for (const json::Value& info : (*reply)["targetInfos"]) {
            if (info.value("type", std::string()) == "service_worker" &&
                info.value("url", std::string()).starts_with(prefix)) {
              worker = info.value("targetId", std::string());
            }
          }
        }
        if (worker.empty()) {
          if (lookups_left <= 0)
            return settle(false, {}, "the engine did not start the zoom extension's worker");
          io_loop().post(std::make_shared<Task_>([extension_id, lookups_left] {
                           find_worker(extension_id, lookups_left - 1);
                         }),
                         kWorkerLookupPause);
          return;
        }
        {
          std::lock_guard lock(zoomer().mutex);
          zoomer().worker_target = worker;
        }
        auto pipe = connection();
        if (!pipe)
          return settle(false, {}, "the engine stopped");
        // While attached, the engine keeps the worker running.
        pipe->send("Target.attachToTarget", {{"targetId", worker}, {"flatten", true}}, {},
                   [](Result<json::Value> attached) {
                     const std::string session =
                         attached ? attached->value("sessionId", std::string()) : std::string();
                     if (session.empty()) {
                       return settle(false, {},
                                     attached ? "the zoom extension's worker took no session"
                                              : attached.error().to_string());
                     }
                     settle(true, session, {});
                   });
      });
}

void install() {
  auto folder = write_extension();
  if (!folder)
    return settle(false, {}, folder.error().to_string());
  auto pipe = connection();
  if (!pipe)
    return settle(false, {}, "the engine stopped");
  pipe->send("Extensions.loadUnpacked", {{"path", folder->string()}}, {},
             [](Result<json::Value> reply) {
               const std::string id = reply ? reply->value("id", std::string()) : std::string();
               if (id.empty()) {
                 return settle(false, {},
                               reply ? "the engine gave the zoom extension no id"
                                     : reply.error().to_string());
               }
               find_worker(id, kWorkerLookups);
             });
}

}  // namespace

void set_window_zoom_folder(const std::filesystem::path& folder) {
  Zoomer& z = zoomer();
  std::lock_guard lock(z.mutex);
  z.folder = folder;
}

void zoom_page_window(const std::shared_ptr<BrowserState>& state, double factor) {
  auto pipe = connection();
  if (!pipe)
    return;
  Zoomer& z = zoomer();
  std::string worker_session;
  bool start = false;
  uint64_t ask = 0;
  {
    std::lock_guard lock(z.mutex);
    std::erase_if(z.newest, [](const auto& entry) { return entry.first.expired(); });
    ask = ++z.asks;
    z.newest[state] = ask;
    if (z.pipe.lock() != pipe) {
      z.pipe = pipe;
      z.stage = Zoomer::Stage::idle;
      z.worker_session.clear();
      z.waiting.clear();
    }
    switch (z.stage) {
      case Zoomer::Stage::ready:
        worker_session = z.worker_session;
        break;
      case Zoomer::Stage::failed:
        return;
      case Zoomer::Stage::idle:
        z.stage = Zoomer::Stage::installing;
        start = true;
        [[fallthrough]];
      case Zoomer::Stage::installing:
        z.waiting.push_back({state, factor, ask});
        break;
    }
  }
  if (!worker_session.empty())
    return send_zoom(worker_session, state, factor, ask);
  if (start)
    io_loop().post(std::make_shared<Task_>(install), std::chrono::milliseconds(0));
}

bool is_window_zoom_worker(const std::string& target_id) {
  Zoomer& z = zoomer();
  std::lock_guard lock(z.mutex);
  return !target_id.empty() && target_id == z.worker_target;
}

}  // namespace orbitnest::cef::detail
