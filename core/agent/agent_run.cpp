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

// Every run thread that has not been joined yet. A run is never waited for by the window, but a
// test (or a shutdown that must not leave a thread behind) can wait for all of them; threads
// still running when the process ends are let go, as a detached thread would be.
class RunThreads {
 public:
  ~RunThreads() {
    std::lock_guard lock(mutex_);
    for (Entry& entry : threads_) {
      if (entry.thread.joinable()) entry.thread.detach();
    }
  }
  template <typename F>
  void start(F&& body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::forward<F>(body), done]() mutable {
      body();
      done->store(true);
    });
    std::lock_guard lock(mutex_);
    reap_finished_locked();
    threads_.push_back(Entry{std::move(thread), std::move(done)});
  }
  void join_all() {
    std::list<Entry> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(threads_);
    }
    for (Entry& entry : taken) {
      if (entry.thread.joinable()) entry.thread.join();
    }
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_finished_locked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mutex_;
  std::list<Entry> threads_;
};

RunThreads& run_threads() {
  static RunThreads threads;
  return threads;
}

}  // namespace

void join_agent_runs() { run_threads().join_all(); }

AgentHandle spawn_agent_run(AgentRunRequest request, AgentEventSink sink) {
  auto [sender, receiver] = make_command_channel();
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t tab_id = request.tab_id;
  try {
    run_threads().start([request = std::move(request), receiver = std::move(receiver), stop_flag, sink]() mutable {
      run_agent(request, receiver, *stop_flag, sink);
    });
  } catch (const std::system_error& error) {
    // No thread, no run: the window learns it the way it learns of any failed run.
    sink(TabAgentEvent{tab_id, AgentEvent{AgentEvent::Failed{
                                   fmt::format("could not start the agent run: {}", error.what())}}});
  }
  return AgentHandle(std::move(sender), std::move(stop_flag));
}

}  // namespace orbitnest::agent
