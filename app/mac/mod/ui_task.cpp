#include "app/mac/mod/ui_task.h"

#include <exception>
#include <string>

#include "app/mac/mod/diagnostics.h"
#include "app/mac/mod/window_registry.h"

namespace orbitnest::mac {
namespace {

class WorkTask final : public UiTask {
 public:
  explicit WorkTask(std::function<void()> work) : work_(std::move(work)) {}

 protected:
  void run() override {
    if (work_)
      work_();
  }

 private:
  std::function<void()> work_;
};

}  // namespace

void UiTask::execute() {
  try {
    run();
  } catch (const std::exception& error) {
    debug_line(std::string("a task failed: ") + error.what());
  } catch (...) {
    debug_line("a task failed");
  }
}

void WindowTask::run() {
  BrowserUiHandle ui = ui_for_id(window_id_);
  if (!ui)
    ui = ui_rc();
  if (ui)
    run_on_window(ui);
}

void TabTask::run() {
  if (BrowserUiHandle ui = ui_for_tab(tab_id_))
    run_on_window(ui);
}

bool post_ui_task(std::shared_ptr<cef::Task> task) {
  return cef::post_task(cef::ThreadId::ui, std::move(task));
}

bool post_ui_task_delayed(std::shared_ptr<cef::Task> task, std::int64_t delay_ms) {
  return cef::post_delayed_task(cef::ThreadId::ui, std::move(task), delay_ms);
}

bool post_ui_work(std::function<void()> work) {
  return post_ui_task(std::make_shared<WorkTask>(std::move(work)));
}

}  // namespace orbitnest::mac
