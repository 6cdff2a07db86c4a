#include "platform/cef/task_loop.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace orbitnest::cef::detail {

void TaskLoop::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void TaskLoop::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

void TaskLoop::close() {
  std::multiset<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    quit_requested_ = false;
    dropped.swap(entries_);
  }
  // Released outside the lock: a task's destructor may post again (and be refused).
  dropped.clear();
  changed_.notify_all();
}

bool TaskLoop::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool TaskLoop::post(std::shared_ptr<Task> task, std::chrono::milliseconds delay) {
  if (!task)
    return false;
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (!open_)
      return false;
    if (delay.count() < 0)
      delay = std::chrono::milliseconds(0);
    entries_.insert(Entry{Clock::now() + delay, next_sequence_++, std::move(task)});
    wake = wake_;
  }
  changed_.notify_all();
  if (wake)
    wake();
  return true;
}

std::shared_ptr<Task> TaskLoop::take_due_locked(Clock::time_point now) {
  if (entries_.empty() || entries_.begin()->due > now)
    return nullptr;
  auto node = entries_.extract(entries_.begin());
  return std::move(node.value().task);
}

// Nothing a task throws may end the loop: the thread has nobody to hand it to.
void TaskLoop::execute(const std::shared_ptr<Task>& task) {
  try {
    task->execute();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[orbitnest] a task failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "[orbitnest] a task failed\n");
  }
}

void TaskLoop::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (quit_requested_) {
      quit_requested_ = false;
      return;
    }
    auto task = take_due_locked(Clock::now());
    if (task) {
      lock.unlock();
      execute(task);
      task.reset();  // released before the next one runs
      lock.lock();
      continue;
    }
    if (entries_.empty())
      changed_.wait(lock);
    else
      changed_.wait_until(lock, entries_.begin()->due);
  }
}

void TaskLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_requested_ = true;
  }
  changed_.notify_all();
}

std::optional<std::chrono::milliseconds> TaskLoop::run_due() {
  while (true) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(mutex_);
      task = take_due_locked(Clock::now());
      if (!task) {
        if (entries_.empty())
          return std::nullopt;
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(entries_.begin()->due - Clock::now());
        return std::max(wait, std::chrono::milliseconds(0));
      }
    }
    execute(task);
  }
}

}  // namespace orbitnest::cef::detail
