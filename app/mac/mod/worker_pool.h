#pragma once

// Background threads that share one queue of jobs: for slow work that must neither hold up the
// main thread nor start an unbounded number of threads (page checks, update downloads, session
// writes). Threads start only as jobs need them, up to the limit, and belong to the pool; a pool
// of one thread runs its jobs one after the other in the order they were handed in.
//
// No thread outlives the orderly end of the process: every pool is stopped before main returns
// (stop_every_worker_pool), and a job that waits on the network is told to give up through its
// stop token (hand it to http::Request::stop), so quitting does not wait for a stalled fetch.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orbitnest::mac {

// What stopping a pool does with the jobs that have not started.
enum class QueuedJobsAtStop {
  // One-shot fetches and checks: nobody is left to take their answer.
  Drop,
  // Ordered writes (the session file, the sync folder): dropping one would lose data.
  Finish,
};

class WorkerPool {
 public:
  WorkerPool(std::string name, std::size_t max_threads,
             QueuedJobsAtStop queued_at_stop = QueuedJobsAtStop::Drop);
  // Stops the pool.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; false (the job dropped, with a diagnostic line) when no thread runs and none
  // could be started, or while the pool stops. When some thread runs, the job waits for it. A
  // job that takes a stop token is asked through it to give up when the pool is cancelled or
  // stopped. Any thread.
  bool post(std::function<void()> job);
  bool post(std::function<void(std::stop_token)> job);
  // Blocks until every job handed in so far has run.
  void wait_idle();

  // Asks every job handed in so far to give up (its stop token is stopped), without waiting;
  // jobs handed in later get a fresh token. Any thread.
  void cancel();
  // Cancels, drops or finishes the jobs not started (as the pool was made) and waits for every
  // thread to end. The pool can be used again afterwards. Not from one of its own jobs.
  void stop();

  // Makes the pool act as one whose threads could not be started: every post fails (tests of
  // what happens when the system has no thread to give).
  void refuse_threads_for_testing(bool refuse);

 private:
  struct Job {
    std::function<void(std::stop_token)> run;
    std::stop_token stop;
  };

  friend void stop_every_worker_pool();
  // The two halves of stop: every pool begins before any is waited for.
  void begin_stop();
  void finish_stop();
  void run();

  std::string name_;
  std::size_t max_threads_;
  QueuedJobsAtStop queued_at_stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::stop_source stop_source_;
  std::size_t idle_threads_ = 0;
  std::size_t busy_threads_ = 0;
  bool stopping_ = false;
  bool refuse_threads_ = false;
  std::vector<std::thread> threads_;
  std::vector<std::thread> stopping_threads_;
};

// The pool for one-shot jobs of the window side that need no pool of their own (the exchange-rate
// refresh, cookie deletion, screenshots).
WorkerPool& background_jobs();

// Cancels every pool that exists: quitting has begun, so running fetches give up now. Any thread.
void cancel_every_worker_pool();
// Stops every pool that exists, all cancelled first so their jobs wind down side by side: the
// process end, before static destruction tears down what the jobs use.
void stop_every_worker_pool();

}  // namespace orbitnest::mac
