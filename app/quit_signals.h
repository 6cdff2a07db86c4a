#pragma once

// SIGINT and SIGTERM ask the browser to quit the way it quits by itself, so the engine is shut
// down and leaves no process behind. A signal handler may do almost nothing, so it only writes
// a byte to a pipe; a watcher thread reads it and runs the quit request, which posts its work
// to the user-interface thread.

#include <atomic>
#include <functional>
#include <thread>

namespace orbitnest::app {

class QuitOnSignals {
 public:
  // Installs the handlers; `on_signal` runs on the watcher thread once per signal received.
  explicit QuitOnSignals(std::function<void()> on_signal);
  // Puts the earlier handlers back and ends the watcher.
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  // Installs the handlers again over any that were installed since (the engine installs its
  // own while it runs, which would quit the loop without the browser's orderly way out).
  void take_over();

  // Whether a signal arrived since the handlers were installed.
  bool requested() const { return requested_.load(); }

 private:
  void watch();

  std::function<void()> on_signal_;
  std::atomic<bool> requested_{false};
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::thread watcher_;
};

}  // namespace orbitnest::app
