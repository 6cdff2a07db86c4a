// Results of worker threads reach the main thread as tasks through the engine's own message loop
// on Debian's Chromium: they run there, one at a time in posting order, find their window or tab
// by the rules of the window registry, and a task that fails does not stop the ones after it.

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_registry.h"
#include "platform/appkit/foundation.h"
#include "platform/cef/app.h"
#include "tests/support/engine_loop.h"

namespace orbitnest::mac {
namespace {

struct Landing {
  std::string task;
  WindowId window = 0;
  bool on_main_thread = false;
};

// A worker's result for a window, such as a page-monitor check.
class ResultForWindow final : public WindowTask {
 public:
  ResultForWindow(std::string name, WindowId window_id, std::vector<Landing>* log)
      : WindowTask(window_id), name_(std::move(name)), log_(log) {}

 protected:
  void run_on_window(const BrowserUiHandle& ui) override {
    log_->push_back({name_, ui->take()->window_id, appkit::is_main_thread()});
  }

 private:
  std::string name_;
  std::vector<Landing>* log_;
};

// A network-thread result for a tab, such as a blocked request.
class ResultForTab final : public TabTask {
 public:
  ResultForTab(std::string name, std::uint64_t tab_id, std::vector<Landing>* log)
      : TabTask(tab_id), name_(std::move(name)), log_(log) {}

 protected:
  void run_on_window(const BrowserUiHandle& ui) override {
    log_->push_back({name_, ui->take()->window_id, appkit::is_main_thread()});
  }

 private:
  std::string name_;
  std::vector<Landing>* log_;
};

BrowserUiHandle open_window(WindowId id, std::uint64_t tab_id) {
  auto handle = std::make_shared<BrowserUiCell>();
  {
    auto ui = handle->take();
    ui->window_id = id;
    ui->store.tabs.push_back({});
    ui->store.tabs.back().id = tab_id;
  }
  insert_window(id, handle);
  return handle;
}

struct ShutdownGuard {
  ~ShutdownGuard() {
    cef::shutdown();
    reset_ui_statics_for_testing();
  }
};

TEST(UiTasksOnTheEngine, WorkerResultsLandOnTheMainThreadByTheTargetRules) {
  EXPECT_FALSE(post_ui_work([] {})) << "no loop takes tasks before the engine runs";

  ShutdownGuard guard;
  ASSERT_TRUE(
      cef::initialize(cef::MainArgs{{"orbitnest"}}, cef::Settings{.no_sandbox = true}, nullptr));
  open_window(1, 100);
  open_window(2, 200);
  ACTIVE_WINDOW_ID = 2;

  std::vector<Landing> log;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    post_ui_task(std::make_shared<ResultForWindow>("monitor for 1", 1, &log));
    post_ui_task(std::make_shared<ResultForTab>("blocked on 100", 100, &log));
    // Window 1 closes on the main thread while more of its results are on their way.
    post_ui_work([] { remove_window(1); });
    post_ui_work([] { throw std::runtime_error("a result that cannot be applied"); });
    post_ui_task(std::make_shared<ResultForWindow>("monitor for closed 1", 1, &log));
    post_ui_task(std::make_shared<ResultForTab>("blocked on closed tab 100", 100, &log));
    post_ui_task(std::make_shared<ResultForTab>("blocked on 200", 200, &log));
    post_ui_task_delayed(std::make_shared<ResultForWindow>("late for 2", 2, &log), 50);
    post_ui_work([&] { done = log.size() == 4; });
    post_ui_task_delayed(std::make_shared<ResultForWindow>("after the late one", 2, &log), 100);
  });
  worker.join();

  // Both late results may land in one turn of a busy loop: wait for the last one.
  ASSERT_TRUE(testing::run_loop_until([&] { return log.size() >= 6; }));
  EXPECT_TRUE(done);
  const std::vector<std::pair<std::string, WindowId>> expected = {
      {"monitor for 1", 1},  {"blocked on 100", 1}, {"monitor for closed 1", 2},
      {"blocked on 200", 2}, {"late for 2", 2},     {"after the late one", 2},
  };
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].task, expected[i].first);
    EXPECT_EQ(log[i].window, expected[i].second) << log[i].task;
    EXPECT_TRUE(log[i].on_main_thread) << log[i].task;
  }
}

}  // namespace
}  // namespace orbitnest::mac
