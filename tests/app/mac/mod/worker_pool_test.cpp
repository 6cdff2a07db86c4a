// The background pool: no more threads than its limit however many jobs come, every job runs,
// and its end waits for the running jobs and drops those not started.

#include "app/mac/mod/worker_pool.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, RunsEveryJobOnAtMostItsLimitOfThreads) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  WorkerPool pool("test", 3);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.post([&] {
      const int now = ++running;
      int seen = most;
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(5ms);
      --running;
      ++done;
    }));
  }
  pool.wait_idle();
  EXPECT_EQ(done, 20);
  EXPECT_LE(most, 3);
  EXPECT_GE(most, 2) << "jobs do run side by side";
}

TEST(WorkerPool, EndingWaitsForRunningJobsAndDropsTheRest) {
  std::atomic<int> done{0};
  std::atomic<bool> started{false};
  {
    WorkerPool pool("test", 1);
    pool.post([&] {
      started = true;
      std::this_thread::sleep_for(50ms);
      ++done;
    });
    for (int i = 0; i < 5; ++i)
      pool.post([&] { done += 100; });
    while (!started)
      std::this_thread::yield();
  }
  EXPECT_EQ(done, 1);
}

TEST(WorkerPool, AFailingJobLeavesThePoolWorking) {
  WorkerPool pool("test", 1);
  std::atomic<int> done{0};
  pool.post([] { throw std::runtime_error("boom"); });
  pool.post([&] { ++done; });
  pool.wait_idle();
  EXPECT_EQ(done, 1);
  pool.refuse_threads_for_testing(true);
  EXPECT_FALSE(pool.post([&] { ++done; }));
}

}  // namespace
}  // namespace orbitnest::mac
