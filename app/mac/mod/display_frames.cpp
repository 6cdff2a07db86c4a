#include "app/mac/mod/display_frames.h"

#include <memory>

#include "app/mac/mod/ui_task.h"
#include "platform/appkit/draw/display.h"

namespace orbitnest::mac {
namespace {

constexpr std::int64_t kFrameMs = 16;

class FrameTask : public cef::Task {
 public:
  void execute() override {
    if (!appkit::draw::display_frame()) return;
    post_ui_task_delayed(std::make_shared<FrameTask>(), kFrameMs);
  }
};

}  // namespace

bool start_display_frames() {
  if (!appkit::draw::Display::shared().has_presenters()) return false;
  return post_ui_task_delayed(std::make_shared<FrameTask>(), 0);
}

}  // namespace orbitnest::mac
