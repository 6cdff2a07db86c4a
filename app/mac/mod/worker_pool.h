#pragma once

// A few background threads that share one queue of jobs: for slow one-shot work (page checks,
// update downloads) that must neither hold up the main thread nor start an unbounded number of
// threads. Threads start only as jobs need them, up to the limit, and belong to the pool: its
// destruction drops the jobs that have not started and waits for the running ones, so no
// thread outlives it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbitnest::mac {

class WorkerPool {
 public:
  WorkerPool(std::string name, std::size_t max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; false (the job dropped, with a diagnostic line) when no thread runs and none
  // could be started. When some thread runs, the job waits for it. Any thread.
  bool post(std::function<void()> job);
  // Blocks until every job handed in so far has run.
  void wait_idle();

  // Makes the pool act as one whose threads could not be started: every post fails (tests of
  // what happens when the system has no thread to give).
  void refuse_threads_for_testing(bool refuse);

 private:
  void run();

  std::string name_;
  std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_threads_ = 0;
  std::size_t busy_threads_ = 0;
  bool stopping_ = false;
  bool refuse_threads_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orbitnest::mac
