#pragma once

// One background thread that runs its jobs one after the other, in the order they were handed
// in: for slow work that the main thread must not wait for but whose order matters (copies to
// the sync folder, which may lie on a cloud drive). The thread starts with the first job and
// finishes every queued job before the worker is destroyed.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orbitnest::mac {

class SerialWorker {
 public:
  explicit SerialWorker(std::string name) : name_(std::move(name)) {}
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues the job; false (and the job dropped, with a diagnostic line) when the thread cannot be
  // started. Any thread.
  bool post(std::function<void()> job);
  // Blocks until every job handed in so far has run.
  void wait_idle();

 private:
  void run();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orbitnest::mac
