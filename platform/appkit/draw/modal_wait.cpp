#include "platform/appkit/draw/modal_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orbitnest::appkit::draw {
namespace {

// A drawing still to be done, or input read off a connection that its descriptor no longer
// tells of, comes back within a frame.
constexpr std::chrono::milliseconds kFrameWait{8};
constexpr std::chrono::milliseconds kLongestWait{1000};

// Made by the first wait; until then no loop waits, and the news waits for the loop's own look
// before it first sleeps.
std::atomic<int> g_wake_fd{-1};
std::atomic<std::uint64_t> g_waits{0};
std::atomic<std::uint64_t> g_timed_out{0};

int wake_descriptor() {
  int fd = g_wake_fd.load();
  if (fd < 0) {
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g_wake_fd.store(fd);
  }
  return fd;
}

// Milliseconds until `deadline` for poll, rounded up so the wait does not end just before it.
int timeout_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

}  // namespace

void wake_modal_loop() {
  const int fd = g_wake_fd.load();
  if (fd < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

void wait_for_modal_input(Display& display) {
  ++g_waits;
  const std::vector<int> inputs = display.input_descriptors();
  if (inputs.empty() || display.wants_frame()) {
    std::this_thread::sleep_for(kFrameWait);
    return;
  }
  std::vector<pollfd> waits;
  for (const int fd : inputs) waits.push_back({fd, POLLIN, 0});
  const int wake = wake_descriptor();
  if (wake >= 0) waits.push_back({wake, POLLIN, 0});
  const auto deadline = display.next_deadline();
  int timeout = deadline ? timeout_until(*deadline) : -1;
  // Without a way to be woken, the news is looked for ten times a second; with one, the loop
  // still looks once a second, for a change no event tells of.
  const int longest = wake < 0 ? 100 : static_cast<int>(kLongestWait.count());
  if (timeout < 0 || timeout > longest) timeout = longest;
  const int ready = ::poll(waits.data(), waits.size(), timeout);
  if (ready == 0) ++g_timed_out;
  if (wake >= 0 && ready > 0 && (waits.back().revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    (void)!::read(wake, &count, sizeof count);
  }
}

ModalWaitCounts modal_wait_counts() {
  return {g_waits.load(), g_timed_out.load()};
}

}  // namespace orbitnest::appkit::draw
