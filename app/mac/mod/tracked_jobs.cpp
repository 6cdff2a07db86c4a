#include "app/mac/mod/tracked_jobs.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace orbitnest::mac {

namespace {

struct JobCount {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

// Never destroyed: a job may finish while the process exits.
JobCount& job_count() {
  static JobCount* count = new JobCount();
  return *count;
}

}  // namespace

void start_tracked_job(std::function<void()> job) {
  JobCount& count = job_count();
  {
    std::lock_guard lock(count.mutex);
    ++count.running;
  }
  std::thread([job = std::move(job)] {
    job();
    JobCount& count = job_count();
    std::lock_guard lock(count.mutex);
    --count.running;
    count.idle.notify_all();
  }).detach();
}

void wait_for_tracked_jobs() {
  JobCount& count = job_count();
  std::unique_lock lock(count.mutex);
  count.idle.wait(lock, [&] { return count.running == 0; });
}

}  // namespace orbitnest::mac
