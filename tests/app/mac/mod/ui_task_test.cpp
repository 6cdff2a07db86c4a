#include "app/mac/mod/ui_task.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/fx_rates_task.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"

namespace orbitnest::mac {
namespace {

// What a task carrying a window id does on its window: the page-monitor result, here reduced
// to the window it landed on.
class MonitorResultTask final : public WindowTask {
 public:
  MonitorResultTask(WindowId window_id, WindowId* applied_to)
      : WindowTask(window_id), applied_to_(applied_to) {}

 protected:
  void run_on_window(const BrowserUiHandle& ui) override { *applied_to_ = ui->take()->window_id; }

 private:
  WindowId* applied_to_;
};

// A blocked request counted on its tab.
class BlockedRequestTask final : public TabTask {
 public:
  using TabTask::TabTask;

 protected:
  void run_on_window(const BrowserUiHandle& ui) override {
    auto window = ui->take();
    if (auto* tab = window->store.tab_mut(tab_id()))
      ++tab->blocked_count;
  }
};

class FailingTask final : public UiTask {
 protected:
  void run() override { throw std::runtime_error("the result could not be applied"); }
};

class UiTasks : public ::testing::Test {
 protected:
  void SetUp() override { reset_ui_statics_for_testing(); }
  void TearDown() override {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
  }

  BrowserUiHandle open_window(WindowId id, std::vector<std::uint64_t> tab_ids = {}) {
    auto handle = std::make_shared<BrowserUiCell>();
    {
      auto ui = handle->take();
      ui->window_id = id;
      for (auto tab_id : tab_ids) {
        ui->store.tabs.push_back({});
        ui->store.tabs.back().id = tab_id;
      }
    }
    insert_window(id, handle);
    return handle;
  }
};

TEST_F(UiTasks, AWindowTaskFallsBackToTheTargetWindowWhenItsWindowClosed) {
  struct Case {
    const char* name;
    std::vector<WindowId> open;
    WindowId active;
    WindowId task_window;
    WindowId expected;  // 0: applied nowhere
  };
  const Case cases[] = {
      {"its window is open", {2, 4}, 2, 4, 4},
      {"closed: the active window", {2, 4}, 4, 3, 4},
      {"closed, no active window: the smallest id", {6, 5}, 9, 3, 5},
      {"no window at all", {}, 0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_ui_statics_for_testing();
    for (WindowId id : c.open)
      open_window(id);
    ACTIVE_WINDOW_ID = c.active;
    WindowId applied_to = 0;
    MonitorResultTask(c.task_window, &applied_to).execute();
    EXPECT_EQ(applied_to, c.expected);
  }
}

TEST_F(UiTasks, ATabTaskActsOnTheWindowHoldingTheTabOrNotAtAll) {
  auto first = open_window(1, {100});
  auto second = open_window(2, {200, 201});
  ACTIVE_WINDOW_ID = 1;

  BlockedRequestTask(201).execute();
  BlockedRequestTask(201).execute();
  // The tab closed in the meantime: no window, not even the active one, is touched.
  BlockedRequestTask(999).execute();

  EXPECT_EQ(second->take()->store.tab(201)->blocked_count, 2u);
  EXPECT_EQ(second->take()->store.tab(200)->blocked_count, 0u);
  EXPECT_EQ(first->take()->store.tab(100)->blocked_count, 0u);
}

TEST_F(UiTasks, NoErrorLeavesATask) {
  EXPECT_NO_THROW(FailingTask().execute());

  // Re-entering a window that is being changed is a fault of the task; it stays inside it.
  auto window = open_window(1, {100});
  class ReenteringTask final : public WindowTask {
   public:
    using WindowTask::WindowTask;

   protected:
    void run_on_window(const BrowserUiHandle& ui) override {
      auto outer = ui->take();
      auto inner = ui->take();
    }
  };
  EXPECT_NO_THROW(ReenteringTask(1).execute());
  // The window was given back despite the failure.
  EXPECT_FALSE(window->is_taken());
}

TEST_F(UiTasks, FreshExchangeRatesReplaceTheTableInUse) {
  FX_RATES = omnibar_calc::FxRateCache::default_fallback();
  omnibar_calc::FxRateCache fresh;
  fresh.updated_unix_secs = 1'700'000'000;
  fresh.source_label = "live";
  fresh.rates = {{"USD", 1.0}, {"EUR", 0.9}};

  FxRatesUpdatedTask task(fresh);
  task.execute();
  ASSERT_TRUE(FX_RATES.has_value());
  EXPECT_EQ(*FX_RATES, fresh);
}

}  // namespace
}  // namespace orbitnest::mac
