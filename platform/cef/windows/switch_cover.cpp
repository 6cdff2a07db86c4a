#include "platform/cef/windows/switch_cover.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/task_loop.h"

namespace orbitnest::cef::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Resolves once the page has run two frames in sight.
constexpr std::string_view kTwoFramesDrawn =
    "new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(0))))";

// The picture taken to know a page is on the screen is never looked at: the smallest to make and
// send.
constexpr int kOnScreenPictureQuality = 1;

// A page not drawn by kSwitchCoverLimit is asked after every so often whether it runs.
constexpr std::chrono::milliseconds kRunningAskedEvery{250};

// The processor time a renderer may spend after kSwitchCoverLimit without the page drawing: one
// that does is busy with something else than drawing (a script that never ends). A renderer
// held up by the machine's other work runs little and draws once it gets the time.
constexpr double kRunWithoutDrawingSeconds = 1.0;

// The longest the page left stays over a page that neither draws nor runs (its renderer stopped
// or the engine not answering): past that, what the engine has.
constexpr std::chrono::seconds kNeverDrawnLimit{15};

struct CoverWatch {
  std::shared_ptr<BrowserState> state;
  std::function<void()> uncover;
  Clock::time_point started = Clock::now();
  std::atomic<bool> ended{false};
  std::mutex mutex;
  // Each renderer's processor time (by process id, in seconds) when the page was first found
  // not drawn.
  std::optional<std::map<int64_t, double>> first_times;
};

void end(const std::shared_ptr<CoverWatch>& watch) {
  if (!watch->ended.exchange(true))
    watch->uncover();
}

void after(std::chrono::milliseconds delay, std::function<void()> body) {
  io_loop().post(std::make_shared<FunctionTask>(std::move(body)), delay);
}

// The processor time each of the engine's renderers has used, by process id; none when the
// answer holds no list.
std::optional<std::map<int64_t, double>> renderer_times(const json::Value& answer) {
  if (!answer.is_object() || !answer.contains("processInfo") || !answer["processInfo"].is_array())
    return std::nullopt;
  std::map<int64_t, double> times;
  for (const json::Value& process : answer["processInfo"]) {
    if (!process.is_object() || !process.contains("type") || !process.contains("id") ||
        !process.contains("cpuTime") || process["type"] != "renderer" ||
        !process["id"].is_number() || !process["cpuTime"].is_number())
      continue;
    times[process["id"].get<int64_t>()] = process["cpuTime"].get<double>();
  }
  return times;
}

// The most processor time any renderer spent since `first`.
double most_run_since(const std::map<int64_t, double>& first, const std::map<int64_t, double>& now) {
  double most = 0;
  for (const auto& [id, time] : now) {
    const auto before = first.find(id);
    most = std::max(most, time - (before == first.end() ? 0.0 : before->second));
  }
  return most;
}

// Asks how long the engine's renderers have run, and ends the cover once one ran long enough
// without the page drawing, or the page has had all the time it gets.
void ask_whether_running(const std::shared_ptr<CoverWatch>& watch) {
  if (watch->ended)
    return;
  if (Clock::now() - watch->started >= kNeverDrawnLimit || watch->state->is_closed()) {
    end(watch);
    return;
  }
  auto pipe = connection();
  if (!pipe) {
    end(watch);
    return;
  }
  pipe->send("SystemInfo.getProcessInfo", json::Value::object(), {},
             [watch](Result<json::Value> answer) {
               std::optional<std::map<int64_t, double>> times;
               if (answer)
                 times = renderer_times(*answer);
               if (!times) {
                 // No way to tell a page held up from one that never draws: as the engine's
                 // window would.
                 end(watch);
                 return;
               }
               {
                 std::lock_guard lock(watch->mutex);
                 if (!watch->first_times) {
                   watch->first_times = std::move(times);
                 } else if (most_run_since(*watch->first_times, *times) >=
                            kRunWithoutDrawingSeconds) {
                   end(watch);
                   return;
                 }
               }
               after(kRunningAskedEvery, [watch] { ask_whether_running(watch); });
             });
}

}  // namespace

void end_cover_when_drawn(const std::shared_ptr<BrowserState>& state, std::function<void()> uncover) {
  auto watch = std::make_shared<CoverWatch>();
  watch->state = state;
  watch->uncover = std::move(uncover);
  after(kSwitchCoverLimit, [watch] { ask_whether_running(watch); });
  // Sent at once: a page out of sight runs no frames, so its frames wait for it to be shown.
  send_to_page(state, "Runtime.evaluate",
               {{"expression", std::string(kTwoFramesDrawn)}, {"awaitPromise", true}},
               [watch](Result<json::Value>) {
                 // Two frames run are not yet a picture on the screen (a page painted anew may
                 // still be painting its first): a picture taken from the screen's copy of the
                 // page waits for the engine to have put the page's picture there.
                 send_to_page(watch->state, "Page.captureScreenshot",
                              {{"format", "jpeg"}, {"quality", kOnScreenPictureQuality}},
                              [watch](Result<json::Value>) { end(watch); });
               });
}

}  // namespace orbitnest::cef::detail
