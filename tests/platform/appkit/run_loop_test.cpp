// The main run loop as the toolkit sees it: starting it finishes launching and, with a display,
// schedules display frames that keep themselves going on the loop until it ends.

#include "platform/appkit/run_loop.h"

#include <cstdlib>
#include <deque>
#include <functional>

#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::appkit {
namespace {

class CountingPresenter : public draw::WindowPresenter {
 public:
  void present(NSWindow&, const draw::DisplayList&) override { ++presented; }
  int presented = 0;
};

class LaunchWatcher : public NSObject, public NSApplicationDelegate {
 public:
  void application_did_finish_launching(const NSNotification&) override { ++launched; }
  int launched = 0;
};

class MainRunLoop : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    // The test's own presenter only, whatever desktop the test runs on.
    ::setenv(draw::kHeadlessVariable, "1", 1);
    ::unsetenv(draw::kWindowPngDirVariable);
    delegate = std::make_shared<LaunchWatcher>();
    app().set_delegate(delegate);
  }
  void TearDown() override {
    main_run_loop_ended();
    draw::Display::shared().remove_presenter(presenter.get());
    AppKitTest::TearDown();
  }
  // A loop that only keeps what is put on it.
  RunLoopSchedule schedule() {
    return [this](std::function<void()> work, std::chrono::milliseconds delay) {
      delays.push_back(delay.count());
      queue.push_back(std::move(work));
      return true;
    };
  }
  void run_one() {
    auto work = std::move(queue.front());
    queue.pop_front();
    work();
  }

  std::shared_ptr<LaunchWatcher> delegate;
  std::shared_ptr<CountingPresenter> presenter = std::make_shared<CountingPresenter>();
  std::deque<std::function<void()>> queue;
  std::vector<long> delays;
};

TEST_F(MainRunLoop, FramesRunOnTheLoopOnlyWithADisplayAndStopWithIt) {
  // No display: launching, but no frame.
  main_run_loop_started(schedule());
  EXPECT_EQ(delegate->launched, 1);
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(display_frames_running());
  main_run_loop_ended();

  draw::Display::shared().add_presenter(presenter);
  auto window = testing::make_key_window({100, 80});
  // A loop on test time gives no schedule: still no frame.
  main_run_loop_started(nullptr);
  EXPECT_FALSE(display_frames_running());

  main_run_loop_started(schedule());
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_TRUE(display_frames_running());
  run_one();
  EXPECT_EQ(presenter->presented, 1);
  ASSERT_EQ(queue.size(), 1u);  // the next frame, a frame interval later
  EXPECT_EQ(delays, (std::vector<long>{0, 16}));
  run_one();
  EXPECT_EQ(presenter->presented, 1);  // nothing changed, nothing presented again

  // A frame left on the loop after it ended does nothing and schedules no other.
  main_run_loop_ended();
  EXPECT_FALSE(display_frames_running());
  run_one();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(delegate->launched, 1);  // one launch per application
}

}  // namespace
}  // namespace orbitnest::appkit
