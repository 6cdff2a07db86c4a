#pragma once

// One agent run: a request of the user carried out for one tab on a thread of its own. The
// window keeps the returned handle; from then on the two sides meet only through the command
// channel (plus a shared stop flag) and the event sink.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/agent/agent_events.h"
#include "core/agent/agent_mode.h"
#include "core/agent/command_channel.h"
#include "core/cdp/page_observation.h"
#include "core/cdp/tab_context.h"
#include "core/config/app_config.h"
#include "core/llm/chat_message.h"
#include "core/safeguards/safeguards.h"
#include "platform/base/result.h"

namespace orbitnest::llm {
struct RawAgentAction;
}

namespace orbitnest::agent {

// Everything a run needs, moved into the run thread; nothing in it stays shared with the window.
struct AgentRunRequest {
  // The task ("act") or the question ("ask", "multi_tab"); never blank.
  std::string goal;
  // Every tab of the window's active space, in space order (read by "multi_tab").
  std::vector<cdp::LiveTab> tabs;
  // Earlier turns of the tab's chat, oldest first (read by "ask" and "multi_tab").
  std::vector<llm::ChatMessage> history;
  // The window's settings at launch; a later change takes effect with the next run.
  config::AppConfig config;
  std::uint64_t tab_id = 0;
  // The DevTools target id of the tab's browser, as the engine gave it: the page the run reads
  // and acts on. Empty when the tab has no page in the engine (the run then fails).
  std::string target_id;
  std::uint16_t cdp_port = 0;
  AgentMode mode = AgentMode::Act;
  // Asks the run to end from outside (the process quitting): its model requests end at once.
  std::stop_token stop;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The window's end of one run. Dropping it does not stop the run: an act run notices the
// closed channel only while it waits for an approval.
class AgentHandle {
 public:
  AgentHandle(CommandSender commands, StopFlag stop_flag)
      : commands_(std::move(commands)), stop_flag_(std::move(stop_flag)) {}
  AgentHandle(AgentHandle&&) noexcept = default;
  AgentHandle& operator=(AgentHandle&&) noexcept = default;
  AgentHandle(const AgentHandle&) = delete;
  AgentHandle& operator=(const AgentHandle&) = delete;

  // A Stop raises the stop flag before it is queued, so a run between steps sees it even while
  // the command still waits. A command for a run that has ended is dropped.
  void send(AgentCommand command) const;
  void stop() const;

  bool stop_requested() const { return stop_flag_->load(); }

 private:
  CommandSender commands_;
  StopFlag stop_flag_;
};

// Hands a run's body to a thread the caller owns; false when no thread can take it. A stop
// request of the token the body is given ends the run as the user's Stop would, and ends its
// model requests at once, so the thread's owner can stop and join it at the process end.
using RunStarter = std::function<bool(std::function<void(std::stop_token)>)>;

// Starts the run through `start` and returns at once; a run no thread took fails at once.
AgentHandle spawn_agent_run(AgentRunRequest request, AgentEventSink sink, const RunStarter& start);
// The same on a thread of the run's own, which is asked to stop and joined at the latest when
// the program's statics are destroyed.
AgentHandle spawn_agent_run(AgentRunRequest request, AgentEventSink sink);

// The body of the run thread: every event goes to `sink`, in order, from the calling thread.
void run_agent(const AgentRunRequest& request, CommandReceiver& commands, const std::atomic<bool>& stop,
               const AgentEventSink& sink);

// ---- The act mode's parts, each on its own for its tests.

inline constexpr std::chrono::milliseconds kPauseAfterStep{650};
inline constexpr std::uint32_t kMaxAgentSteps = 50;

// agent_max_steps clamped to 1..50.
std::uint32_t step_limit(std::uint32_t agent_max_steps);

// What the model is shown of the page at one step.
std::string observation_text(std::uint64_t step, const cdp::PageObservation& observation);

// The model's action with its element looked up in this step's observation. Addresses to
// navigate to or open must be http or https: a page could otherwise talk the model into
// opening local files and reading them back.
Result<safeguards::AgentAction> resolve_action(const llm::RawAgentAction& action,
                                               const cdp::PageObservation& observation);

void run_act(const AgentRunRequest& request, CommandReceiver& commands, const std::atomic<bool>& stop,
             const AgentEventSink& sink);

}  // namespace orbitnest::agent
