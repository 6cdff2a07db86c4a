#include "core/agent/agent_run.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "core/agent/answer_query.h"

namespace orbitnest::agent {

void AgentHandle::send(AgentCommand command) const {
  if (std::holds_alternative<AgentCommand::Stop>(command.value)) stop_flag_->store(true);
  (void)commands_.send(std::move(command));
}

void AgentHandle::stop() const { send(AgentCommand{AgentCommand::Stop{}}); }

void run_agent(const AgentRunRequest& request, CommandReceiver& commands, const std::atomic<bool>& stop,
               const AgentEventSink& sink) {
  if (!request.config.ai_enabled) {
    sink(TabAgentEvent{request.tab_id,
                       AgentEvent{AgentEvent::Failed{"AI is turned off. Enable AI in the sidebar to run tasks."}}});
    return;
  }
  sink(TabAgentEvent{request.tab_id, AgentEvent{AgentEvent::Started{request.goal}}});
  switch (request.mode) {
    case AgentMode::Act: return run_act(request, commands, stop, sink);
    case AgentMode::Ask: return run_ask_query(request, stop, sink);
    case AgentMode::MultiTab: return run_multitab_query(request, stop, sink);
  }
}

AgentHandle spawn_agent_run(AgentRunRequest request, AgentEventSink sink) {
  auto [sender, receiver] = make_command_channel();
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t tab_id = request.tab_id;
  try {
    std::thread([request = std::move(request), receiver = std::move(receiver), stop_flag, sink]() mutable {
      run_agent(request, receiver, *stop_flag, sink);
    }).detach();
  } catch (const std::system_error& error) {
    // No thread, no run: the window learns it the way it learns of any failed run.
    sink(TabAgentEvent{tab_id, AgentEvent{AgentEvent::Failed{
                                   fmt::format("could not start the agent run: {}", error.what())}}});
  }
  return AgentHandle(std::move(sender), std::move(stop_flag));
}

}  // namespace orbitnest::agent
