#pragma once

// Handing work to one of the engine's threads. The user-interface thread is the main thread,
// whose message loop the engine runs; tasks posted to it run there one at a time, in the order
// they were posted (delayed tasks once their delay has passed), and are released after they ran.

#include <cstdint>
#include <memory>

namespace orbitnest::cef {

enum class ThreadId {
  ui,  // the main thread, running the engine's message loop
  io,  // the engine thread that reads the engine connection and runs request-filter calls
};

class Task {
 public:
  virtual ~Task() = default;
  virtual void execute() = 0;
};

// False when the thread is not running (before initialisation or after shutdown): the task is
// then dropped without running.
bool post_task(ThreadId thread, std::shared_ptr<Task> task);
bool post_delayed_task(ThreadId thread, std::shared_ptr<Task> task, std::int64_t delay_ms);

// Whether the calling thread is that engine thread.
bool currently_on(ThreadId thread);

}  // namespace orbitnest::cef
