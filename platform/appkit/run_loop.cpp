#include "platform/appkit/run_loop.h"

#include <memory>
#include <utility>

#include "platform/appkit/application.h"
#include "platform/appkit/draw/display.h"

namespace orbitnest::appkit {
namespace {

constexpr std::chrono::milliseconds kFrameInterval{16};

struct MainRunLoop {
  RunLoopSchedule schedule;
  // Counts the loop's runs, so a frame scheduled by an earlier run ends itself.
  unsigned run = 0;
  bool frames = false;
};

MainRunLoop& main_loop() {
  static MainRunLoop loop;
  return loop;
}

void display_frame_then_next(unsigned run) {
  MainRunLoop& loop = main_loop();
  if (loop.run != run || !loop.frames)
    return;
  if (!draw::display_frame() || !loop.schedule ||
      !loop.schedule([run] { display_frame_then_next(run); }, kFrameInterval)) {
    loop.frames = false;
  }
}

}  // namespace

void main_run_loop_started(RunLoopSchedule schedule) {
  MainRunLoop& loop = main_loop();
  loop.schedule = std::move(schedule);
  const unsigned run = ++loop.run;
  NSApplication::shared().finish_launching();
  if (!loop.schedule || !draw::Display::shared().has_presenters())
    return;
  loop.frames =
      loop.schedule([run] { display_frame_then_next(run); }, std::chrono::milliseconds(0));
}

void main_run_loop_ended() {
  MainRunLoop& loop = main_loop();
  ++loop.run;
  loop.frames = false;
  loop.schedule = nullptr;
}

bool display_frames_running() {
  return main_loop().frames;
}

}  // namespace orbitnest::appkit
