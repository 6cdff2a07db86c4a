#include "core/agent/agent_run.h"

#include <fmt/format.h>

#include <list>
#include <mutex>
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

namespace {

// The runs started on threads of their own that have not been joined yet. Nobody waits for a run;
// the ones still going are asked to stop and joined when the statics are destroyed: no run
// thread is ever let go.
class RunThreads {
 public:
  ~RunThreads() {
    std::list<Entry> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(threads_);
    }
    for (Entry& entry : taken) entry.thread.request_stop();
  }
  void start(std::function<void(std::stop_token)> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([body = std::move(body), done](std::stop_token stop) {
      body(std::move(stop));
      done->store(true);
    });
    std::lock_guard lock(mutex_);
    reap_finished_locked();
    threads_.push_back(Entry{std::move(thread), std::move(done)});
  }

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_finished_locked() {
    std::erase_if(threads_, [](const Entry& entry) { return entry.done->load(); });
  }
  std::mutex mutex_;
  std::list<Entry> threads_;
};

RunThreads& run_threads() {
  static RunThreads threads;
  return threads;
}

}  // namespace

AgentHandle spawn_agent_run(AgentRunRequest request, AgentEventSink sink, const RunStarter& start) {
  auto [sender, receiver] = make_command_channel();
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t tab_id = request.tab_id;
  auto run = std::make_shared<AgentRunRequest>(std::move(request));
  auto commands = std::make_shared<CommandReceiver>(std::move(receiver));
  std::string failure;
  try {
    const bool started = start([run, commands, stop_flag, sink](std::stop_token stop) {
      // Stopped from outside, the run ends as the user's Stop ends it, also while it waits for an
      // approval or for the model.
      std::stop_callback stopping(stop, [&] {
        stop_flag->store(true);
        commands->queue_stop();
      });
      run->stop = std::move(stop);
      run_agent(*run, *commands, *stop_flag, sink);
    });
    if (!started) failure = "no thread could be started";
  } catch (const std::system_error& error) {
    failure = error.what();
  }
  // No thread, no run: the window learns it the way it learns of any failed run.
  if (!failure.empty())
    sink(TabAgentEvent{tab_id, AgentEvent{AgentEvent::Failed{
                                   fmt::format("could not start the agent run: {}", failure)}}});
  return AgentHandle(std::move(sender), std::move(stop_flag));
}

AgentHandle spawn_agent_run(AgentRunRequest request, AgentEventSink sink) {
  return spawn_agent_run(std::move(request), std::move(sink),
                         [](std::function<void(std::stop_token)> body) {
                           run_threads().start(std::move(body));
                           return true;
                         });
}

}  // namespace orbitnest::agent
