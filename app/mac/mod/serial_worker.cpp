#include "app/mac/mod/serial_worker.h"

#include <exception>
#include <system_error>

#include "app/mac/mod/diagnostics.h"

namespace orbitnest::mac {

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

bool SerialWorker::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      lock.unlock();
      debug_line(name_ + ": could not start its thread (" + error.what() + "); the job is skipped");
      return false;
    }
  }
  jobs_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
  return true;
}

void SerialWorker::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void SerialWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty())
      return;  // stopping, and every job has run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      debug_line(name_ + ": a job failed: " + error.what());
    } catch (...) {
      debug_line(name_ + ": a job failed");
    }
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace orbitnest::mac
