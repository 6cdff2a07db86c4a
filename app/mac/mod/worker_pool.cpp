#include "app/mac/mod/worker_pool.h"

#include <exception>
#include <system_error>

#include "app/mac/mod/diagnostics.h"

namespace orbitnest::mac {

WorkerPool::WorkerPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable())
      thread.join();
  }
}

bool WorkerPool::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_)
    return false;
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
  jobs_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
  return true;
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && busy_threads_ == 0; });
}

void WorkerPool::refuse_threads_for_testing(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_threads_ = refuse;
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_)
      return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_threads_;
    ++busy_threads_;
    lock.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      debug_line(name_ + ": a job failed: " + error.what());
    } catch (...) {
      debug_line(name_ + ": a job failed");
    }
    job = nullptr;  // what the job held goes now, not when the next one comes
    lock.lock();
    --busy_threads_;
    ++idle_threads_;
    changed_.notify_all();
  }
}

}  // namespace orbitnest::mac
