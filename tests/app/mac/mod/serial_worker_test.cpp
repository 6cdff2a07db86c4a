// The worker that takes slow, ordered work off the main thread.

#include "app/mac/mod/serial_worker.h"

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orbitnest::mac {
namespace {

TEST(SerialWorker, RunsJobsOffTheCallersThreadOneAfterTheOtherInOrder) {
  SerialWorker worker("test");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  std::thread::id ran_on;

  // The first job blocks: every later post must return at once and wait its turn.
  ASSERT_TRUE(worker.post([&, released] {
    released.wait();
    std::lock_guard lock(mutex);
    ran_on = std::this_thread::get_id();
    order.push_back(0);
  }));
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(worker.post([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    }));
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty());
  }
  release.set_value();
  worker.wait_idle();

  std::vector<int> expected;
  for (int i = 0; i <= 20; ++i)
    expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(SerialWorker, AFailingJobDoesNotStopTheOnesAfterIt) {
  SerialWorker worker("test");
  std::atomic<int> ran{0};
  worker.post([] { throw std::runtime_error("the folder went away"); });
  worker.post([&] { ++ran; });
  worker.wait_idle();
  EXPECT_EQ(ran, 1);
}

TEST(SerialWorker, QueuedJobsFinishBeforeTheWorkerGoes) {
  std::atomic<int> ran{0};
  {
    SerialWorker worker("test");
    for (int i = 0; i < 5; ++i)
      worker.post([&] {
        std::this_thread::yield();
        ++ran;
      });
  }
  EXPECT_EQ(ran, 5);
}

}  // namespace
}  // namespace orbitnest::mac
