#pragma once

// The one way another thread (or an engine callback) hands work to the main thread: a task
// carrying its payload by value, posted to the engine's user-interface thread, where `execute`
// applies it to the state there. The engine cannot receive an error from a task, so none leaves
// `execute`: a failure is written as a diagnostic line and the task ends.
//
// Which window a task acts on:
// - a task for a window (`WindowTask`) acts on that window while it is open, else on the target
//   window of `ui_rc` (the active one, else the one with the smallest id), else on none;
// - a task for a tab (`TabTask`) acts on the window that owns the tab, or does nothing;
// - any other task (`UiTask`) decides for itself.

#include <cstdint>
#include <functional>
#include <memory>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_id.h"
#include "platform/cef/task.h"

namespace orbitnest::mac {

class UiTask : public cef::Task {
 public:
  void execute() final;

 protected:
  virtual void run() = 0;
};

class WindowTask : public UiTask {
 public:
  explicit WindowTask(WindowId window_id) : window_id_(window_id) {}
  WindowId window_id() const { return window_id_; }

 protected:
  // `ui` is the window the task acts on, not taken; never null.
  virtual void run_on_window(const BrowserUiHandle& ui) = 0;

 private:
  void run() final;
  WindowId window_id_;
};

class TabTask : public UiTask {
 public:
  explicit TabTask(std::uint64_t tab_id) : tab_id_(tab_id) {}
  std::uint64_t tab_id() const { return tab_id_; }

 protected:
  // `ui` is the window that owns the tab, not taken; never null.
  virtual void run_on_window(const BrowserUiHandle& ui) = 0;

 private:
  void run() final;
  std::uint64_t tab_id_;
};

// Posts to the user-interface thread; false when that thread is not running, and the task is
// then dropped without running.
bool post_ui_task(std::shared_ptr<cef::Task> task);
bool post_ui_task_delayed(std::shared_ptr<cef::Task> task, std::int64_t delay_ms);
// A task made of one function, for work that needs no window of its own.
bool post_ui_work(std::function<void()> work);

}  // namespace orbitnest::mac
