#include "app/mac/mod/worker_pool.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "app/mac/mod/diagnostics.h"

namespace orbitnest::mac {

namespace {

// Every pool alive. Built before the first pool, so it goes after the last one.
struct PoolRegistry {
  std::mutex mutex;
  std::vector<WorkerPool*> pools;
};

PoolRegistry& registry() {
  static PoolRegistry pools;
  return pools;
}

std::vector<WorkerPool*> every_pool() {
  PoolRegistry& all = registry();
  std::lock_guard lock(all.mutex);
  return all.pools;
}

constexpr std::size_t kBackgroundJobThreads = 4;

}  // namespace

WorkerPool::WorkerPool(std::string name, std::size_t max_threads, QueuedJobsAtStop queued_at_stop)
    : name_(std::move(name)),
      max_threads_(max_threads == 0 ? 1 : max_threads),
      queued_at_stop_(queued_at_stop) {
  PoolRegistry& all = registry();
  std::lock_guard lock(all.mutex);
  all.pools.push_back(this);
}

WorkerPool::~WorkerPool() {
  {
    PoolRegistry& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase(all.pools, this);
  }
  stop();
}

bool WorkerPool::post(std::function<void()> job) {
  return post([job = std::move(job)](std::stop_token) { job(); });
}

bool WorkerPool::post(std::function<void(std::stop_token)> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    debug_line(name_ + ": stopping; the job is dropped");
    return false;
  }
  if (refuse_threads_) {
    lock.unlock();
    debug_line(name_ + ": no thread may be started; the job is dropped");
    return false;
  }
  // A new thread only when every running one is taken by a job already.
  if (idle_threads_ < jobs_.size() + 1 && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { run(); });
      ++idle_threads_;
    } catch (const std::system_error& error) {
      debug_line(name_ + ": could not start a thread (" + error.what() + ")");
      if (threads_.empty()) {
        lock.unlock();
        debug_line(name_ + ": no thread runs; the job is dropped");
        return false;
      }
    }
  }
  jobs_.push_back(Job{std::move(job), stop_source_.get_token()});
  lock.unlock();
  changed_.notify_all();
  return true;
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && busy_threads_ == 0; });
}

void WorkerPool::cancel() {
  std::stop_source cancelled;
  {
    std::lock_guard lock(mutex_);
    cancelled = std::exchange(stop_source_, std::stop_source());
  }
  // Outside the lock: the jobs' stop callbacks run here.
  cancelled.request_stop();
}

void WorkerPool::stop() {
  begin_stop();
  finish_stop();
}

void WorkerPool::begin_stop() {
  std::stop_source cancelled;
  {
    // One step, so that no thread freed by the cancel takes a job meant to be dropped.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (queued_at_stop_ == QueuedJobsAtStop::Drop)
      jobs_.clear();
    for (std::thread& thread : threads_)
      stopping_threads_.push_back(std::move(thread));
    threads_.clear();
    cancelled = std::exchange(stop_source_, std::stop_source());
  }
  cancelled.request_stop();
  changed_.notify_all();
}

void WorkerPool::finish_stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads = std::exchange(stopping_threads_, {});
  }
  for (std::thread& thread : threads) {
    if (thread.joinable())
      thread.join();
  }
  std::lock_guard lock(mutex_);
  stopping_ = false;
  idle_threads_ = 0;
  busy_threads_ = 0;
  changed_.notify_all();
}

void WorkerPool::refuse_threads_for_testing(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_threads_ = refuse;
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Stopping: the queue is empty already unless its jobs are to be finished.
    if (jobs_.empty())
      return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_threads_;
    ++busy_threads_;
    lock.unlock();
    try {
      job.run(job.stop);
    } catch (const std::exception& error) {
      debug_line(name_ + ": a job failed: " + error.what());
    } catch (...) {
      debug_line(name_ + ": a job failed");
    }
    job = Job{};  // what the job held goes now, not when the next one comes
    lock.lock();
    --busy_threads_;
    ++idle_threads_;
    changed_.notify_all();
  }
}

WorkerPool& background_jobs() {
  static WorkerPool pool("background jobs", kBackgroundJobThreads);
  return pool;
}

void cancel_every_worker_pool() {
  for (WorkerPool* pool : every_pool())
    pool->cancel();
}

void stop_every_worker_pool() {
  const std::vector<WorkerPool*> pools = every_pool();
  for (WorkerPool* pool : pools)
    pool->begin_stop();
  for (WorkerPool* pool : pools)
    pool->finish_stop();
}

}  // namespace orbitnest::mac
