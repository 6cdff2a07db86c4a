// The background pools: no more threads than their limit however many jobs come, every job
// runs, one thread keeps the order, and stopping (the pool's end, the process end) cancels the
// running jobs, waits for them and drops or finishes those not started.

#include "app/mac/mod/worker_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

// As the program does before main returns: a job some test left running must not meet the
// static destruction of what it uses (the TLS library, the stores) at the binary's exit.
class PoolsStopBeforeExit : public ::testing::Environment {
 public:
  void TearDown() override { stop_every_worker_pool(); }
};
[[maybe_unused]] ::testing::Environment* const kPoolsStopBeforeExit =
    ::testing::AddGlobalTestEnvironment(new PoolsStopBeforeExit);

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

TEST(WorkerPool, OneThreadRunsJobsOffTheCallersThreadInOrder) {
  WorkerPool pool("test", 1, QueuedJobsAtStop::Finish);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  std::thread::id ran_on;

  // The first job blocks: every later post must return at once and wait its turn.
  ASSERT_TRUE(pool.post([&, released] {
    released.wait();
    std::lock_guard lock(mutex);
    ran_on = std::this_thread::get_id();
    order.push_back(0);
  }));
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(pool.post([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    }));
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty());
  }
  release.set_value();
  pool.wait_idle();

  std::vector<int> expected;
  for (int i = 0; i <= 20; ++i)
    expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(WorkerPool, APoolOfWritesFinishesItsQueuedJobsBeforeItGoes) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool("test", 1, QueuedJobsAtStop::Finish);
    for (int i = 0; i < 5; ++i)
      pool.post([&] {
        std::this_thread::yield();
        ++ran;
      });
  }
  EXPECT_EQ(ran, 5);
}

TEST(WorkerPool, StoppingEveryPoolCancelsAFetchTheServerNeverAnswers) {
  testing::HttpTestServer server;
  auto silent = testing::ScriptedResponse::text("never");
  silent.delay = 600'000ms;
  server.on("/silent", silent);

  WorkerPool pool("test", 2);
  std::atomic<int> cancelled{0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pool.post([&](std::stop_token stop) {
      http::Request request;
      request.url = server.url("/silent");
      request.timeout = 300'000ms;
      request.stop = stop;
      if (auto reply = http::send(request); !reply)
        cancelled += reply.error().to_string().find("cancelled") != std::string::npos;
    }));
  }
  std::atomic<bool> queued_ran{false};
  pool.post([&] { queued_ran = true; });
  ASSERT_TRUE(server.wait_for_requests(2, 10'000ms));

  const auto stopped_at = std::chrono::steady_clock::now();
  stop_every_worker_pool();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2'000ms);
  EXPECT_EQ(cancelled, 2);
  EXPECT_FALSE(queued_ran) << "a job not started is dropped";

  // The pool works again after the stop, with a token not stopped.
  std::atomic<bool> fresh{false};
  ASSERT_TRUE(pool.post([&](std::stop_token stop) { fresh = !stop.stop_requested(); }));
  pool.wait_idle();
  EXPECT_TRUE(fresh);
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
