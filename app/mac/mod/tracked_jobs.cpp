#include "app/mac/mod/tracked_jobs.h"

#include <cstddef>
#include <memory>

#include "app/mac/mod/worker_pool.h"

namespace orbitnest::mac {

namespace {

constexpr std::size_t kTrackedJobThreads = 4;

WorkerPool& tracked_jobs() {
  static WorkerPool pool("site data jobs", kTrackedJobThreads);
  return pool;
}

}  // namespace

void start_tracked_job(std::function<void()> job) {
  // Without a thread the job still runs, on the caller's: its outcome is awaited.
  auto shared = std::make_shared<std::function<void()>>(std::move(job));
  if (!tracked_jobs().post([shared] { (*shared)(); }))
    (*shared)();
}

void wait_for_tracked_jobs() {
  tracked_jobs().wait_idle();
}

}  // namespace orbitnest::mac
