#include "platform/appkit/run_loop.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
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

// With frame statistics asked for, the running count of frames shown, once a second.
void report_frames() {
  static const bool wanted = [] {
    const char* value = std::getenv(draw::kFrameStatsVariable);
    return value != nullptr && std::string_view(value) == "1";
  }();
  if (!wanted)
    return;
  static auto next = std::chrono::steady_clock::now();
  const auto now = std::chrono::steady_clock::now();
  if (now < next)
    return;
  next = now + std::chrono::seconds(1);
  std::printf("orbitnest: frames shown %llu\n",
              static_cast<unsigned long long>(draw::Display::shared().frames_presented()));
  std::fflush(stdout);
}

void display_frame_then_next(unsigned run) {
  MainRunLoop& loop = main_loop();
  if (loop.run != run || !loop.frames)
    return;
  report_frames();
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
